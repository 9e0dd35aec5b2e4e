#pragma once

#include <webkit2/webkit2.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/warm_up_server.h"
#include "browser/web_view.h"
#include "gtk_support/gobject_ptr.h"
#include "series/browser.h"

namespace tarvelin {

// The embedded browser over WebKitGTK.
//
// Every Replace puts a new view in the host box and destroys the old one,
// whose web process then exits; the new view is made ahead by PrepareNext
// where it can be, so its web process is already up, and it has loaded a
// page of our own over HTTP before the pass needs it. ReleaseCurrent
// destroys the current view without a successor: then no web process of
// ours runs at all. Every address begins
// from an empty page. Every load fetches the page and all its
// parts from the network. Before-navigate is reported for every navigation
// (redirects and frames included); document-complete for every frame's and
// the top document's load event, through a message handler that only our
// own script world can reach, so page scripts cannot forge it. A page cannot
// stall or escape the tool: no new windows, no script dialogs, no downloads,
// no prompts for passwords or certificates, no engine error pages.
class WebKitBrowser : public Browser, private WebViewListener {
 public:
  // report is called inside a catch block, from the main loop, for every
  // event handler that failed.
  WebKitBrowser(GtkBox* host, std::function<void()> report);
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  void Replace(BrowserEvents& events) override;
  void PrepareNext() override;
  void DropPrepared() override;
  void ReleaseCurrent() override;
  bool Ready() const override;
  void Stop() override;
  void Navigate(const std::string& url) override;
  std::optional<std::string> DocumentName() override;
  LoadDetails Details() const override;
  void TakeSnapshot(const std::string& png_path, SnapshotDone done) override;

  // The current view, for tests that watch it being released.
  WebKitWebView* View() const;
  // The page server the views warm up on, for tests.
  const WarmUpServer& WarmUp() const { return warm_up_server_; }

 private:
  // What a view reports reaches the pass only from the current view: one
  // prepared for the next pass, or one being replaced, reports nothing.
  void OnBeforeNavigate(const WebView& view) override;
  void OnDocumentComplete(const WebView& view) override;
  void OnPageLoaded(const WebView& view) override;
  template <typename Fn>
  void Dispatch(const WebView& from, Fn fn);
  void ReportFailures();
  std::unique_ptr<WebView> CreateView();
  const char* WarmUpPage() const;

  GtkBox* host_;
  std::function<void()> report_;
  // Serves the page every new view loads before its first address.
  WarmUpServer warm_up_server_;
  GObjectPtr<WebKitSettings> settings_;
  std::unique_ptr<WebView> current_;
  // The next pass's view, made ahead so that its web process is up when
  // the pass begins.
  std::unique_ptr<WebView> prepared_;
  BrowserEvents* events_ = nullptr;
  // Numbers every Navigate of every view, for the page script to carry.
  unsigned navigations_ = 0;
  // Errors of our handlers, shown from the main loop once the engine's
  // callback has returned.
  std::vector<std::exception_ptr> failures_;
  ScopedConnection report_failures_;
};

}  // namespace tarvelin
