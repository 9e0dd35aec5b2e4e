#include "browser/web_view.h"

#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include <exception>
#include <memory>
#include <utility>

#include "browser/sandbox_probe.h"
#include "gtk_support/c_handle.h"
#include "gtk_support/program_resources.h"
#include "record/picture_store.h"
#include "record/snapshot_rule.h"

namespace tarvelin {
namespace {

// The private script world our document-complete script and its message
// handler live in; the page's own scripts run in the main world and cannot
// reach the handler.
constexpr const char* kWorld = "tarvelin-protokoll";
constexpr const char* kHandler = "documentComplete";
// Set on a context's data manager once its network process has answered.
constexpr const char* kNetworkUp = "tarvelin-network-up";

// The script with the number of the navigation it is injected for, which
// every message it posts carries.
std::string DocumentCompleteScript(unsigned navigation) {
  static const std::string script_text = ProgramResourceText("document_complete.js");
  std::string script = script_text;
  const std::string placeholder = "@NAVIGATION@";
  script.replace(script.find(placeholder), placeholder.size(), std::to_string(navigation));
  return script;
}

double NumberAt(JSCValue* array, unsigned index) {
  GObjectPtr<JSCValue> item = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property_at_index(array, index));
  return jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : -1;
}

std::optional<std::string> StringOf(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  // By its length: a NUL in a title must not cut off the rest.
  CHandle<GBytes, g_bytes_unref> bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

std::optional<std::string> StringAt(JSCValue* array, unsigned index) {
  GObjectPtr<JSCValue> item = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property_at_index(array, index));
  return StringOf(item.get());
}

std::optional<double> OptionalNumber(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> item = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_number(item.get())) return std::nullopt;
  return jsc_value_to_double(item.get());
}

double Field(JSCValue* object, const char* name) { return OptionalNumber(object, name).value_or(0); }

NavigationTimingEntry ReadTiming(JSCValue* t) {
  NavigationTimingEntry e;
  e.redirect_start = Field(t, "redirectStart");
  e.redirect_end = Field(t, "redirectEnd");
  e.fetch_start = Field(t, "fetchStart");
  e.domain_lookup_start = Field(t, "domainLookupStart");
  e.domain_lookup_end = Field(t, "domainLookupEnd");
  e.connect_start = Field(t, "connectStart");
  e.connect_end = Field(t, "connectEnd");
  e.secure_connection_start = Field(t, "secureConnectionStart");
  e.request_start = Field(t, "requestStart");
  e.response_start = Field(t, "responseStart");
  e.response_end = Field(t, "responseEnd");
  e.dom_content_loaded_event_end = Field(t, "domContentLoadedEventEnd");
  e.load_event_end = Field(t, "loadEventEnd");
  e.redirect_count = static_cast<int>(Field(t, "redirectCount"));
  e.transfer_size = static_cast<std::int64_t>(Field(t, "transferSize"));
  e.resources = static_cast<int>(Field(t, "resources"));
  e.resource_transfer_bytes = static_cast<std::int64_t>(Field(t, "resourceTransferBytes"));
  GObjectPtr<JSCValue> protocol = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(t, "nextHopProtocol"));
  e.next_hop_protocol = StringOf(protocol.get()).value_or("");
  return e;
}

bool Flag(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> item = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(object, name));
  return jsc_value_is_boolean(item.get()) && jsc_value_to_boolean(item.get());
}

PaintTimingEntry ReadPaint(JSCValue* p) {
  PaintTimingEntry e;
  e.first_contentful_paint = OptionalNumber(p, "firstContentfulPaint");
  e.largest_contentful_paint = OptionalNumber(p, "largestContentfulPaint");
  e.page_hidden = Flag(p, "hidden");
  e.read_after_load = Flag(p, "afterLoad");
  return e;
}

using Surface = CHandle<cairo_surface_t, cairo_surface_destroy>;

// The view's picture scaled to SnapshotSize, written as PNG to path as
// the journal is written (see WritePictureFile). Its size in bytes, or
// nullopt when it could not be written.
std::optional<std::int64_t> WritePicture(cairo_surface_t* shot, const std::string& path) {
  const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
  if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS || width <= 0 || height <= 0) return std::nullopt;
  const PictureSize size = SnapshotSize(width, height);
  Surface picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
  {
    CHandle<cairo_t, cairo_destroy> cr(cairo_create(picture.get()));
    cairo_scale(cr.get(), static_cast<double>(size.width) / width, static_cast<double>(size.height) / height);
    cairo_set_source_surface(cr.get(), shot, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_paint(cr.get());
  }
  // Encoded in memory, so that the file is written by the one writer that
  // sets its mode and syncs it before it gets its name.
  std::string png;
  const auto append = +[](void* closure, const unsigned char* data, unsigned int length) noexcept {
    try {
      static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
      return CAIRO_STATUS_SUCCESS;
    } catch (...) {
      return CAIRO_STATUS_NO_MEMORY;
    }
  };
  if (cairo_surface_write_to_png_stream(picture.get(), append, &png) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  try {
    WritePictureFile(path, png);
  } catch (const std::exception&) {
    // A full disk or a folder gone costs this picture, not the pass.
    return std::nullopt;
  }
  return static_cast<std::int64_t>(png.size());
}

// What was wrong with a certificate, in the engine's own terms.
std::string TlsFlagsText(GTlsCertificateFlags flags) {
  std::string text;
  const std::pair<GTlsCertificateFlags, const char*> names[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "unknown-ca"},   {G_TLS_CERTIFICATE_BAD_IDENTITY, "bad-identity"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not-activated"}, {G_TLS_CERTIFICATE_EXPIRED, "expired"},
      {G_TLS_CERTIFICATE_REVOKED, "revoked"},         {G_TLS_CERTIFICATE_INSECURE, "insecure"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "generic-error"}};
  for (const auto& [flag, name] : names)
    if (flags & flag) text += (text.empty() ? "" : ", ") + std::string(name);
  return "certificate refused: " + (text.empty() ? std::string("unknown") : text);
}

}  // namespace

WebView::WebView(GtkBox* host, WebKitSettings* settings, const char* warm_up_page, WebViewListener& listener)
    : listener_(listener) {
  // A context of its own per view: each pass starts like a freshly started
  // browser, with no connection, name lookup or TLS session of the pass
  // before. Ephemeral: nothing of the tested sites is kept on disk. The
  // document-viewer cache model turns the memory cache off, so every load
  // fetches the page and all its parts from the network again.
  context_ = GObjectPtr<WebKitWebContext>::Adopt(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Tested pages are strangers' code: confine their web process where the
  // machine lets bubblewrap make its namespaces; elsewhere it says so once.
  if (SandboxAvailable()) webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  connections_.emplace_back(context_.get(),
                            g_signal_connect(context_.get(), "download-started",
                                             G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                                               webkit_download_cancel(d);
                                             }),
                                             nullptr));
  snapshots_cancel_ = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  content_ = GObjectPtr<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kHandler, kWorld);

  view_ = OwnedWidget(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content_.get(), "settings", settings,
                                              nullptr)));
  GtkWidget* view = view_.get();
  Connect(content_.get(), "script-message-received::documentComplete", &WebView::OnDocumentComplete);
  Connect(view, "decide-policy", &WebView::OnDecidePolicy);
  Connect(view, "create", &WebView::OnCreate);
  Connect(view, "script-dialog", &WebView::OnScriptDialog);
  Connect(view, "authenticate", &WebView::OnAuthenticate);
  Connect(view, "permission-request", &WebView::OnPermissionRequest);
  Connect(view, "run-file-chooser", &WebView::OnRunFileChooser);
  Connect(view, "load-failed", &WebView::OnLoadFailed);
  Connect(view, "load-failed-with-tls-errors", &WebView::OnLoadFailedWithTlsErrors);
  Connect(view, "print", &WebView::RefusePrint);
  Connect(view, "show-notification", &WebView::Refuse);
  Connect(view, "enter-fullscreen", &WebView::Refuse);
  Connect(view, "load-changed", &WebView::OnLoadChanged);
  Connect(view, "notify::title", &WebView::OnTitleChanged);

  gtk_box_pack_start(host, view, TRUE, TRUE, 0);
  // The warm-up pages run our script too, so its world and what it calls
  // are set up before the first address; their reports carry navigation
  // 0, which no address has, and are dropped.
  InjectDocumentCompleteScript(0);
  webkit_web_view_load_uri(Engine(), warm_up_page);
  // The context's own network process starts at its first request: the
  // warm-up page's, or, where that page needs no network, this request for
  // its (empty) cookies, which starts it ahead of the pass all the same.
  // The answer is noted on the data manager itself, which outlives the
  // request, so a view dropped meanwhile leaves nothing dangling.
  webkit_website_data_manager_fetch(
      webkit_web_context_get_website_data_manager(context_.get()), WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
      +[](GObject* manager, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GList* data = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error);
        g_list_free_full(data, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        if (error) g_error_free(error);
        g_object_set_data(manager, kNetworkUp, GINT_TO_POINTER(1));
      },
      nullptr);
}

WebView::~WebView() { g_cancellable_cancel(snapshots_cancel_.get()); }

void WebView::TakeSnapshot(const std::string& png_path, Browser::SnapshotDone done) {
  struct Request {
    std::string path;
    Browser::SnapshotDone done;
  };
  auto request = std::make_unique<Request>(Request{png_path, std::move(done)});
  // The engine holds the view until it answers, cancelled or not, so the
  // answer always comes, and only the request is ours to free.
  webkit_web_view_get_snapshot(
      Engine(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, snapshots_cancel_.get(),
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        GError* error = nullptr;
        Surface shot(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error));
        if (error) g_error_free(error);
        try {
          request->done(shot ? WritePicture(shot.get(), request->path) : std::nullopt);
        } catch (...) {
          // Nothing may reach the engine; a pass that does not hear waits
          // out its bound.
        }
      },
      request.release());
}

template <typename Callback>
void WebView::Connect(gpointer instance, const char* signal, Callback callback) {
  connections_.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), this));
}

void WebView::ShowAndWarmUp(const char* warm_up_page) {
  gtk_widget_show(view_.get());
  // A view warmed up while hidden has never drawn: the first page it shows
  // would pay for setting up its drawing. Warming up once more, now shown,
  // moves that before the pass's first address.
  warm_ = false;
  webkit_web_view_load_uri(Engine(), warm_up_page);
}

bool WebView::Ready() const {
  GObject* manager = G_OBJECT(webkit_web_context_get_website_data_manager(context_.get()));
  return warm_ && g_object_get_data(manager, kNetworkUp) != nullptr;
}

void WebView::Stop() {
  tracker_.Stopped();
  webkit_web_view_stop_loading(Engine());
}

void WebView::Navigate(unsigned navigation, const std::string& url) {
  // Whatever the view still shows or reports belongs to the address before.
  title_.clear();
  details_ = {};
  tracker_.Begin(navigation, url);
  InjectDocumentCompleteScript(navigation);
  // From an empty page, like every address: the first address of a pass
  // then goes the same way as the others, and the page of our own the view
  // warmed up on is gone before the address is requested.
  tracker_.LeaveEarlierPage();
}

std::optional<std::string> WebView::DocumentName() const {
  if (!tracker_.OwnPageCommitted()) return std::nullopt;
  return title_;
}

LoadDetails WebView::Details() const {
  LoadDetails details = details_;
  details.title = title_;
  // Only a committed document counts as an answer: a status whose
  // document stalled after its headers is kept, but the record calls that
  // no complete answer.
  if (tracker_.OwnPageCommitted()) {
    details.blocked_port = tracker_.ShowsBlankInstead(ShownUri());
    // The empty page the engine shows instead of a port it will not use
    // is nothing of the address: no final address, no title.
    if (!details.blocked_port) {
      details.anything_arrived = true;
      if (const gchar* uri = webkit_web_view_get_uri(Engine())) details.final_url = uri;
    }
  }
  return details;
}

std::string WebView::Load(const std::string& uri) {
  webkit_web_view_load_uri(Engine(), uri.c_str());
  const gchar* spelled = webkit_web_view_get_uri(Engine());
  return spelled ? spelled : "";
}

// Our script, in our own world, for every frame the view loads from now on.
void WebView::InjectDocumentCompleteScript(unsigned navigation) {
  webkit_user_content_manager_remove_all_scripts(content_.get());
  CHandle<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
      DocumentCompleteScript(navigation).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());
}

std::string WebView::ShownUri() const {
  const gchar* uri = webkit_web_view_get_uri(Engine());
  return uri ? uri : "";
}

void WebView::NoteResponse() {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(Engine());
  NoteStatus(resource ? webkit_web_resource_get_response(resource) : nullptr);
}

void WebView::NoteStatus(WebKitURIResponse* response) {
  if (!response) return;
  const guint status = webkit_uri_response_get_status_code(response);
  if (status == 0) return;  // not from HTTP: about:blank, a file
  details_.http_status = static_cast<int>(status);
  const char* phrase = soup_status_get_phrase(status);
  details_.status_text = phrase ? phrase : "";
}

gboolean WebView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 WebView* self) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const NavigationAction asked{
          uri ? uri : "", webkit_navigation_action_is_redirect(action) != FALSE,
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER};
      switch (self->tracker_.OnNavigationAction(asked)) {
        case NavigationTracker::Verdict::Refuse:
          webkit_policy_decision_ignore(decision);
          break;
        case NavigationTracker::Verdict::RefuseAndLeaveAgain:
          webkit_policy_decision_ignore(decision);
          self->tracker_.LeaveEarlierPage();
          break;
        case NavigationTracker::Verdict::Allow:
          webkit_policy_decision_use(decision);
          break;
        case NavigationTracker::Verdict::AllowAndReport:
          webkit_policy_decision_use(decision);
          self->listener_.OnBeforeNavigate(*self);
          break;
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (self->tracker_.ExpectsResponseStatus() &&
          webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        self->NoteStatus(webkit_response_policy_decision_get_response(response_decision));
      // What the engine cannot show it would offer as a download.
      if (webkit_response_policy_decision_is_mime_type_supported(response_decision))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* WebView::OnCreate(WebKitWebView*, WebKitNavigationAction*, WebView*) { return nullptr; }

gboolean WebView::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, WebView*) {
  // Answer without showing anything: a page must not stop the pass.
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);  // leaving is always allowed
      break;
    default:
      break;
  }
  return TRUE;
}

// Without credentials the load goes on with the server's own 401 page, as
// a visitor without the password sees it: a failed load with its status,
// ended when the answer came. A cancel would leave the load to run into
// the abort time with nothing to show.
gboolean WebView::OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, WebView*) {
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

gboolean WebView::OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, WebView*) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean WebView::OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, WebView*) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// Print dialogs, notifications, full screen: a page asks, nothing shows.
gboolean WebView::Refuse(WebKitWebView*, WebView*) { return TRUE; }
gboolean WebView::RefusePrint(WebKitWebView*, WebKitPrintOperation*, WebView*) { return TRUE; }

void WebView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebView* self) {
  LoadEvent load_event;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      load_event = LoadEvent::Started;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      load_event = LoadEvent::Redirected;
      break;
    case WEBKIT_LOAD_COMMITTED:
      load_event = LoadEvent::Committed;
      break;
    case WEBKIT_LOAD_FINISHED:
      load_event = LoadEvent::Finished;
      break;
    default:
      return;
  }
  switch (self->tracker_.OnLoadEvent(load_event)) {
    case NavigationTracker::Step::Nothing:
      break;
    case NavigationTracker::Step::WarmUpFinished:
      self->warm_ = true;
      break;
    case NavigationTracker::Step::OwnRedirect:
      // Counted here too: the page's timing leaves out a redirect to
      // another origin, and then hides where the time went.
      ++self->details_.redirects;
      break;
    case NavigationTracker::Step::OwnPageCommitted:
      self->NoteResponse();
      break;
  }
}

void WebView::OnTitleChanged(WebKitWebView* view, GParamSpec*, WebView* self) {
  // Until our page is committed, the title is the earlier page's.
  if (!self->tracker_.OwnPageCommitted()) return;
  const gchar* title = webkit_web_view_get_title(view);
  self->title_ = title ? title : "";
}

void WebView::OnDocumentComplete(WebKitUserContentManager*, WebKitJavascriptResult* result, WebView* self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_array(value) || !self->tracker_.CountsDocument(NumberAt(value, 0), self->ShownUri())) return;
  const std::string kind = StringAt(value, 1).value_or("");
  if (kind == "timing" || kind == "paint") {
    GObjectPtr<JSCValue> entry = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property_at_index(value, 2));
    if (!jsc_value_is_object(entry.get())) return;
    if (kind == "timing")
      self->details_.timing = ReadTiming(entry.get());
    else
      self->details_.paint = ReadPaint(entry.get());
    return;
  }
  if (kind == "top") {
    self->title_ = StringAt(value, 2).value_or("");
    self->listener_.OnDocumentComplete(*self);
    self->listener_.OnPageLoaded(*self);
    return;
  }
  self->listener_.OnDocumentComplete(*self);
}

gboolean WebView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, WebView* self) {
  const bool cancelled = error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (error && self->tracker_.CountsFailure(cancelled) && !self->details_.failure)
    self->details_.failure = EngineFailure{g_quark_to_string(error->domain), error->code, error->message};
  // Returning TRUE keeps the engine's own error page away; a failed load
  // shows as one that never completes.
  return TRUE;
}

gboolean WebView::OnLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags,
                                            WebView* self) {
  // Returning TRUE also swallows the load-failed that would follow.
  if (self->tracker_.CountsFailure(false))
    self->details_.failure = EngineFailure{"tls", static_cast<int>(flags), TlsFlagsText(flags)};
  return TRUE;
}

}  // namespace tarvelin
