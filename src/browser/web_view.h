#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "gtk_support/gobject_ptr.h"
#include "navigation/navigation_tracker.h"
#include "record/load_details.h"
#include "series/browser.h"

namespace tarvelin {

class WebView;

// Where a view reports what happened to the latest address: its owner,
// which knows whether the view is the one a pass listens to.
class WebViewListener {
 public:
  virtual void OnBeforeNavigate(const WebView& view) = 0;
  virtual void OnDocumentComplete(const WebView& view) = 0;
  virtual void OnPageLoaded(const WebView& view) = 0;

 protected:
  ~WebViewListener() = default;
};

// One engine view set up for measuring, with its own context. The script
// of resources/document_complete.js runs in every frame, in a private world
// only our message handler shares. Every dialog, window, download or prompt
// a page asks for is answered without showing anything. A
// NavigationTracker sorts the engine's events, so that only those of the
// latest address are reported.
class WebView : private PageLoader {
 public:
  // Packs the view into host and starts its warm-up on warm_up_page.
  WebView(GtkBox* host, WebKitSettings* settings, const char* warm_up_page, WebViewListener& listener);
  ~WebView() override;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Shows the view and warms it up once more on warm_up_page.
  void ShowAndWarmUp(const char* warm_up_page);
  // The warm-up page is in and the view's network process has answered.
  bool Ready() const;
  void Stop();
  // Loads url as navigation number navigation; see NavigationTracker::Begin.
  void Navigate(unsigned navigation, const std::string& url);
  std::optional<std::string> DocumentName() const;
  LoadDetails Details() const;
  // See Browser::TakeSnapshot. A picture still being taken when the view
  // goes is cancelled; done then hears nullopt.
  void TakeSnapshot(const std::string& png_path, Browser::SnapshotDone done);
  WebKitWebView* Engine() const { return WEBKIT_WEB_VIEW(view_.get()); }

 private:
  std::string Load(const std::string& uri) override;
  void InjectDocumentCompleteScript(unsigned navigation);
  std::string ShownUri() const;
  void NoteResponse();
  void NoteStatus(WebKitURIResponse* response);

  template <typename Callback>
  void Connect(gpointer instance, const char* signal, Callback callback);

  // --- signal handlers: what reaches the pass goes through the listener,
  // which catches every exception before C ---
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 WebView* self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, WebView*);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, WebView*);
  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, WebView*);
  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, WebView*);
  static gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, WebView*);
  static gboolean Refuse(WebKitWebView*, WebView*);
  static gboolean RefusePrint(WebKitWebView*, WebKitPrintOperation*, WebView*);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebView* self);
  static void OnTitleChanged(WebKitWebView* view, GParamSpec*, WebView* self);
  static void OnDocumentComplete(WebKitUserContentManager*, WebKitJavascriptResult* result, WebView* self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, WebView* self);
  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags,
                                            WebView* self);

  WebViewListener& listener_;
  // Declared first so they are released last: the handlers below go before
  // the objects they are connected to, the view before its context.
  GObjectPtr<WebKitWebContext> context_;
  OwnedWidget view_;
  GObjectPtr<WebKitUserContentManager> content_;
  // Cancels the pictures still being taken when the view goes.
  GObjectPtr<GCancellable> snapshots_cancel_;
  std::vector<SignalConnection> connections_;
  NavigationTracker tracker_{*this};
  std::string title_;
  LoadDetails details_;  // of the latest Navigate, for the measurement record
  bool warm_ = false;    // the web process is up: the warm-up load has finished
};

}  // namespace tarvelin
