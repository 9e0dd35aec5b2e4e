#include "browser/webkit_browser.h"

#include <glibmm/main.h>
#include <jsc/jsc.h>

#include <stdexcept>

namespace tarvelin {
namespace {

// The private script world our document-complete script and its message
// handler live in; the page's own scripts run in the main world and cannot
// reach the handler.
constexpr const char* kWorld = "tarvelin-protokoll";
constexpr const char* kHandler = "documentComplete";

// Runs in every frame. It reports the frame's load event, the moment the
// document and everything it includes has arrived. The top frame sends its
// title, which a script sees earlier than the view's title property.
constexpr const char* kDocumentCompleteScript = R"js(
(function () {
  var isTop = window === window.top;
  function done() {
    window.webkit.messageHandlers.documentComplete.postMessage(isTop ? String(document.title) : null);
  }
  if (document.readyState === 'complete') done();
  else window.addEventListener('load', done, { once: true });
})();
)js";

struct UserScriptDeleter {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};

}  // namespace

struct WebKitBrowser::ViewState {
  WebKitBrowser* owner = nullptr;
  // Declared first so they are released last: the handlers below go before
  // the objects they are connected to.
  OwnedWidget view;
  GObjectPtr<WebKitUserContentManager> content;
  std::vector<SignalConnection> connections;
  bool committed = false;
  std::string title;
  std::string requested;  // the address of the latest Navigate

  WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(view.get()); }

  template <typename Callback>
  void Connect(gpointer instance, const char* signal, Callback callback) {
    connections.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), this));
  }

  // --- signal handlers: every one catches all exceptions before C ---

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 ViewState* self) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        webkit_policy_decision_use(decision);
        self->owner->Dispatch([](BrowserEvents& e) { e.WebBrowser1BeforeNavigate2(); });
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // What the engine cannot show it would offer as a download.
        if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
          webkit_policy_decision_use(decision);
        else
          webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, ViewState*) { return nullptr; }

  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, ViewState*) {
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

  static gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, ViewState*) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  static gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, ViewState*) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, ViewState*) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }

  // Returning TRUE keeps the engine's own error page away; a failed load
  // shows as one that never completes.
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, ViewState*) { return TRUE; }
  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                            ViewState*) {
    return TRUE;
  }
  static gboolean Refuse(WebKitWebView*, ViewState*) { return TRUE; }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, ViewState* self) {
    if (event == WEBKIT_LOAD_COMMITTED) self->committed = true;
  }

  static void OnTitleChanged(WebKitWebView* view, GParamSpec*, ViewState* self) {
    const gchar* title = webkit_web_view_get_title(view);
    self->title = title ? title : "";
  }

  static void OnDocumentComplete(WebKitUserContentManager*, WebKitJavascriptResult* result, ViewState* self) {
    // For a port it will not use (1, 9, 6000, ...) the engine reports no
    // failure but shows about:blank instead: that is no document of the
    // address, which must run into its abort time like a refused one.
    if (g_strcmp0(webkit_web_view_get_uri(self->web_view()), "about:blank") == 0 && self->requested != "about:blank")
      return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (jsc_value_is_string(value)) {
      gchar* title = jsc_value_to_string(value);
      self->title = title ? title : "";
      g_free(title);
    }
    self->owner->Dispatch([](BrowserEvents& e) { e.WebBrowser1DocumentComplete(); });
  }
};

WebKitBrowser::WebKitBrowser(GtkBox* host, std::function<void()> report)
    : host_(host), report_(std::move(report)) {
  // Ephemeral: nothing of the tested sites is kept on disk between runs.
  // The document-viewer cache model turns the memory cache off, so every
  // load fetches the page and all its parts from the network again.
  context_ = GObjectPtr<WebKitWebContext>::Adopt(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  download_started_ = SignalConnection(
      context_.get(), g_signal_connect(context_.get(), "download-started",
                                       G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                                         webkit_download_cancel(d);
                                       }),
                                       nullptr));

  settings_ = GObjectPtr<WebKitSettings>::Adopt(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings_.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
}

WebKitBrowser::~WebKitBrowser() = default;

template <typename Fn>
void WebKitBrowser::Dispatch(Fn fn) {
  if (!events_) return;
  ++dispatching_;
  try {
    fn(*events_);
  } catch (...) {
    // The engine must never see an exception; the user sees it instead.
    try {
      report_();
    } catch (...) {
    }
  }
  --dispatching_;
}

std::unique_ptr<WebKitBrowser::ViewState> WebKitBrowser::CreateView() {
  auto state = std::make_unique<ViewState>();
  state->owner = this;
  state->content = GObjectPtr<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_in_world(state->content.get(), kHandler, kWorld);
  std::unique_ptr<WebKitUserScript, UserScriptDeleter> script(webkit_user_script_new_for_world(
      kDocumentCompleteScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(state->content.get(), script.get());

  state->view = OwnedWidget(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                                    "user-content-manager", state->content.get(), "settings",
                                                    settings_.get(), nullptr)));
  GtkWidget* view = state->view.get();
  state->Connect(state->content.get(), "script-message-received::documentComplete", &ViewState::OnDocumentComplete);
  state->Connect(view, "decide-policy", &ViewState::OnDecidePolicy);
  state->Connect(view, "create", &ViewState::OnCreate);
  state->Connect(view, "script-dialog", &ViewState::OnScriptDialog);
  state->Connect(view, "authenticate", &ViewState::OnAuthenticate);
  state->Connect(view, "permission-request", &ViewState::OnPermissionRequest);
  state->Connect(view, "run-file-chooser", &ViewState::OnRunFileChooser);
  state->Connect(view, "load-failed", &ViewState::OnLoadFailed);
  state->Connect(view, "load-failed-with-tls-errors", &ViewState::OnLoadFailedWithTlsErrors);
  state->Connect(view, "show-notification", &ViewState::Refuse);
  state->Connect(view, "enter-fullscreen", &ViewState::Refuse);
  state->Connect(view, "load-changed", &ViewState::OnLoadChanged);
  state->Connect(view, "notify::title", &ViewState::OnTitleChanged);

  gtk_box_pack_start(host_, view, TRUE, TRUE, 0);
  gtk_widget_show(view);
  return state;
}

void WebKitBrowser::Replace(BrowserEvents& events) {
  if (current_) {
    if (dispatching_ > 0) {
      // Never destroy a view under its own running handler.
      gtk_widget_hide(current_->view.get());
      current_->connections.clear();
      retired_.push_back(std::move(current_));
      release_retired_ = Glib::signal_idle().connect([this] {
        retired_.clear();
        return false;
      });
    } else {
      current_.reset();
    }
  }
  events_ = &events;
  current_ = CreateView();
}

void WebKitBrowser::Stop() {
  if (current_) webkit_web_view_stop_loading(current_->web_view());
}

void WebKitBrowser::Navigate(const std::string& url) {
  // The engine would quietly show a blank page; an empty address is no
  // request at all and runs into the abort time.
  if (url.empty()) throw std::invalid_argument("empty address");
  if (!current_) throw std::logic_error("no browser instance");
  current_->requested = url;
  webkit_web_view_load_uri(current_->web_view(), url.c_str());
}

std::optional<std::string> WebKitBrowser::DocumentName() {
  if (!current_ || !current_->committed) return std::nullopt;
  return current_->title;
}

WebKitWebView* WebKitBrowser::View() const { return current_ ? current_->web_view() : nullptr; }

}  // namespace tarvelin
