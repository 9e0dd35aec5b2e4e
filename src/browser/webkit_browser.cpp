#include "browser/webkit_browser.h"

#include <glibmm/main.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include <stdexcept>
#include <utility>

#include "browser/sandbox_probe.h"
#include "gtk_support/program_resources.h"

namespace tarvelin {
namespace {

// The private script world our document-complete script and its message
// handler live in; the page's own scripts run in the main world and cannot
// reach the handler.
constexpr const char* kWorld = "tarvelin-protokoll";
constexpr const char* kHandler = "documentComplete";
constexpr const char* kBlank = "about:blank";
// What a new view loads before its first address where the warm-up page
// on the loopback interface is not to be had: text in a font, a style and
// an image, so that the web process has at least started, read its fonts
// and readied its parsers and decoders before the first measurement.
// Nothing of it is ever reported.
constexpr const char* kOfflineWarmUpPage =
    "data:text/html;charset=utf-8,<!DOCTYPE html><title>.</title><style>p{font:12px sans-serif}</style>"
    "<p>Tarvelin</p><img alt='' src='data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg=='>";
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

struct UserScriptDeleter {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};

// Our script, in our own world, for every frame the view loads from now on.
void InjectDocumentCompleteScript(WebKitUserContentManager* content, unsigned navigation) {
  webkit_user_content_manager_remove_all_scripts(content);
  std::unique_ptr<WebKitUserScript, UserScriptDeleter> script(webkit_user_script_new_for_world(
      DocumentCompleteScript(navigation).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

struct BytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};

double NumberAt(JSCValue* array, unsigned index) {
  GObjectPtr<JSCValue> item = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property_at_index(array, index));
  return jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : -1;
}

std::optional<std::string> StringOf(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  // By its length: a NUL in a title must not cut off the rest.
  std::unique_ptr<GBytes, BytesDeleter> bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

std::optional<std::string> StringAt(JSCValue* array, unsigned index) {
  GObjectPtr<JSCValue> item = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property_at_index(array, index));
  return StringOf(item.get());
}

double Field(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> item = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(object, name));
  return jsc_value_is_number(item.get()) ? jsc_value_to_double(item.get()) : 0;
}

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

struct WebKitBrowser::ViewState {
  // Where the latest Navigate stands. Until the engine has committed it,
  // the view still holds the earlier page, and whatever that page does
  // (its late frames, its own navigations) must not pass for this load.
  // A navigation the earlier page starts by itself (a timer, a reload, a
  // frame setting top.location) cancels a pending load before the engine
  // even asks whether it may go ahead; so the earlier page is first
  // replaced by an empty one (Blank...), which ends its timers, and only
  // then is the address loaded (Requested...).
  enum class Load {
    Idle,
    Blanking,
    BlankAccepted,
    BlankStarted,
    BlankCommitted,
    Requested,
    Accepted,
    Started,
    Committed
  };

  WebKitBrowser* owner = nullptr;
  // Declared first so they are released last: the handlers below go before
  // the objects they are connected to, the view before its context.
  GObjectPtr<WebKitWebContext> context;
  OwnedWidget view;
  GObjectPtr<WebKitUserContentManager> content;
  std::vector<SignalConnection> connections;
  unsigned navigation = 0;   // number of the latest Navigate, carried by the page script
  std::string requested;     // the address as the pass gave it
  std::string expected_uri;  // the same as the engine spells it
  Load load = Load::Idle;
  std::string title;
  LoadDetails details;  // of the latest Navigate, for the measurement record
  bool warm = false;  // the web process is up: the warm-up load has finished

  WebKitWebView* web_view() const { return WEBKIT_WEB_VIEW(view.get()); }
  bool IsCurrent() const { return owner->current_.get() == this; }

  template <typename Callback>
  void Connect(gpointer instance, const char* signal, Callback callback) {
    connections.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), this));
  }

  // Whether a navigation the engine is about to start belongs to the load
  // the pass asked for.
  bool BelongsToCurrentLoad(WebKitNavigationAction* action) {
    const bool redirect = webkit_navigation_action_is_redirect(action);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (load) {
      case Load::Idle:
        // Before the first address: the warm-up load.
        return true;
      case Load::Blanking:
        if (!redirect && g_strcmp0(uri, kBlank) == 0) {
          load = Load::BlankAccepted;
          return true;
        }
        return false;
      case Load::BlankAccepted:
      case Load::BlankStarted:
      case Load::BlankCommitted:
        return false;
      case Load::Requested:
        // Only our own request; the earlier page's timers, refreshes and
        // reloads come here too, and would replace it.
        if (!redirect && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
            (g_strcmp0(uri, expected_uri.c_str()) == 0 || g_strcmp0(uri, requested.c_str()) == 0)) {
          load = Load::Accepted;
          return true;
        }
        return false;
      case Load::Accepted:
      case Load::Started:
        // The server's redirects of our request; the earlier page is still
        // shown and may still try to navigate.
        return redirect;
      case Load::Committed:
        // Our page is in the view now: its frames, and its own navigations.
        return true;
    }
    return false;
  }

  // --- signal handlers: every one catches all exceptions before C ---

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 ViewState* self) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const Load before = self->load;
        if (!self->BelongsToCurrentLoad(action)) {
          webkit_policy_decision_ignore(decision);
          // The earlier page navigated by itself while the empty page was
          // on its way, and that cut the empty page off: again.
          if (before == Load::BlankAccepted || before == Load::BlankStarted) self->LoadBlank();
          return TRUE;
        }
        webkit_policy_decision_use(decision);
        if (self->load >= Load::Requested)
          self->Dispatch([](BrowserEvents& e) { e.OnBeforeNavigate(); });
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // The status is known as soon as the headers are in; a server that
        // stalls after them never lets the page commit.
        if ((self->load == Load::Accepted || self->load == Load::Started) &&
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

  // Print dialogs, notifications, full screen: a page asks, nothing shows.
  static gboolean Refuse(WebKitWebView*, ViewState*) { return TRUE; }
  static gboolean RefusePrint(WebKitWebView*, WebKitPrintOperation*, ViewState*) { return TRUE; }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, ViewState* self) {
    // The earlier page's own end (its FINISHED after Stop) arrives after
    // the next Navigate; only what follows our own start counts.
    Load& load = self->load;
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        if (load == Load::BlankAccepted) load = Load::BlankStarted;
        if (load == Load::Accepted) load = Load::Started;
        break;
      case WEBKIT_LOAD_REDIRECTED:
        // Counted here too: the page's timing leaves out a redirect to
        // another origin, and then hides where the time went.
        if (load == Load::Started) ++self->details.redirects;
        break;
      case WEBKIT_LOAD_COMMITTED:
        if (load == Load::BlankStarted) load = Load::BlankCommitted;
        if (load == Load::Started) {
          load = Load::Committed;
          self->NoteResponse();
        }
        break;
      case WEBKIT_LOAD_FINISHED:
        if (load == Load::Idle) self->warm = true;
        // The earlier page is gone: now the address itself.
        if (load == Load::BlankCommitted) self->LoadRequested();
        break;
      default:
        break;
    }
  }

  static void OnTitleChanged(WebKitWebView* view, GParamSpec*, ViewState* self) {
    // Until our page is committed, the title is the earlier page's.
    if (self->load != Load::Committed) return;
    const gchar* title = webkit_web_view_get_title(view);
    self->title = title ? title : "";
  }

  static void OnDocumentComplete(WebKitUserContentManager*, WebKitJavascriptResult* result, ViewState* self) {
    // Documents of the earlier page carry its number, or come before ours
    // is committed (a frame it adds late gets our script, not our page).
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_array(value) || self->load != Load::Committed) return;
    if (NumberAt(value, 0) != self->navigation) return;
    // For a port it will not use (1, 9, 6000, ...) the engine reports no
    // failure but shows about:blank instead: that is no document of the
    // address, which must run into its abort time like a refused one.
    if (self->ShowsBlankInstead()) return;
    const std::string kind = StringAt(value, 1).value_or("");
    if (kind == "timing") {
      GObjectPtr<JSCValue> entry = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property_at_index(value, 2));
      self->details.timing = ReadTiming(entry.get());
      return;
    }
    if (kind == "top") {
      self->title = StringAt(value, 2).value_or("");
      self->Dispatch([](BrowserEvents& e) { e.OnDocumentComplete(); });
      self->Dispatch([](BrowserEvents& e) { e.OnPageLoaded(); });
      return;
    }
    self->Dispatch([](BrowserEvents& e) { e.OnDocumentComplete(); });
  }

  bool ShowsBlankInstead() const {
    return g_strcmp0(webkit_web_view_get_uri(web_view()), kBlank) == 0 && requested != kBlank;
  }

  // Whether an engine report may be about our load rather than the
  // earlier page's or the empty page's in between.
  bool OwnLoadUnderWay() const { return load >= Load::Requested; }

  static gboolean OnLoadFailedRecord(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, ViewState* self) {
    // Our own Stop cancels too; that is no failure of the address.
    if (self->OwnLoadUnderWay() && error &&
        !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) && !self->details.failure)
      self->details.failure = EngineFailure{g_quark_to_string(error->domain), error->code, error->message};
    // Returning TRUE keeps the engine's own error page away; a failed load
    // shows as one that never completes.
    return TRUE;
  }

  static gboolean OnLoadFailedWithTlsErrors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags flags,
                                            ViewState* self) {
    // Returning TRUE also swallows the load-failed that would follow.
    if (self->OwnLoadUnderWay())
      self->details.failure = EngineFailure{"tls", static_cast<int>(flags), TlsFlagsText(flags)};
    return TRUE;
  }

  void NoteResponse() {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view());
    NoteStatus(resource ? webkit_web_resource_get_response(resource) : nullptr);
  }

  void NoteStatus(WebKitURIResponse* response) {
    if (!response) return;
    const guint status = webkit_uri_response_get_status_code(response);
    if (status == 0) return;  // not from HTTP: about:blank, a file
    details.http_status = static_cast<int>(status);
    const char* phrase = soup_status_get_phrase(status);
    details.status_text = phrase ? phrase : "";
  }

  void LoadBlank() {
    load = Load::Blanking;
    webkit_web_view_load_uri(web_view(), kBlank);
  }

  void LoadRequested() {
    load = Load::Requested;
    webkit_web_view_load_uri(web_view(), requested.c_str());
    // The engine's own spelling of the address (lower-case host, a final
    // slash), which its navigation request will carry.
    const gchar* uri = webkit_web_view_get_uri(web_view());
    expected_uri = uri ? uri : "";
  }

  template <typename Fn>
  void Dispatch(Fn fn) {
    // A view prepared for the next pass, or one being replaced, reports nothing.
    if (IsCurrent()) owner->Dispatch(std::move(fn));
  }
};

WebKitBrowser::WebKitBrowser(GtkBox* host, std::function<void()> report)
    : host_(host), report_(std::move(report)) {
  settings_ = GObjectPtr<WebKitSettings>::Adopt(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings_.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
}

WebKitBrowser::~WebKitBrowser() = default;

template <typename Fn>
void WebKitBrowser::Dispatch(Fn fn) {
  if (!events_) return;
  try {
    fn(*events_);
  } catch (...) {
    // The engine must never see an exception, and a message box opened
    // here would hold the engine's callback, and the waiting pass with it,
    // until the user answers: the error is shown from the main loop.
    failures_.push_back(std::current_exception());
    if (!report_failures_.connected())
      report_failures_ = Glib::signal_idle().connect([this] {
        ReportFailures();
        return false;
      });
  }
}

void WebKitBrowser::ReportFailures() {
  std::vector<std::exception_ptr> failures;
  failures.swap(failures_);
  for (const std::exception_ptr& failure : failures) {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      try {
        report_();
      } catch (...) {
      }
    }
  }
}

std::unique_ptr<WebKitBrowser::ViewState> WebKitBrowser::CreateView() {
  auto state = std::make_unique<ViewState>();
  state->owner = this;
  // A context of its own per view: each pass starts like a freshly started
  // browser, with no connection, name lookup or TLS session of the pass
  // before. Ephemeral: nothing of the tested sites is kept on disk. The
  // document-viewer cache model turns the memory cache off, so every load
  // fetches the page and all its parts from the network again.
  state->context = GObjectPtr<WebKitWebContext>::Adopt(webkit_web_context_new_ephemeral());
  webkit_web_context_set_cache_model(state->context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Tested pages are strangers' code: confine their web process where the
  // machine lets bubblewrap make its namespaces; elsewhere it says so once.
  if (SandboxAvailable()) webkit_web_context_set_sandbox_enabled(state->context.get(), TRUE);
  state->connections.emplace_back(state->context.get(),
                                  g_signal_connect(state->context.get(), "download-started",
                                                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                                                     webkit_download_cancel(d);
                                                   }),
                                                   nullptr));
  state->content = GObjectPtr<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_in_world(state->content.get(), kHandler, kWorld);

  state->view = OwnedWidget(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context.get(),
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
  state->Connect(view, "load-failed", &ViewState::OnLoadFailedRecord);
  state->Connect(view, "load-failed-with-tls-errors", &ViewState::OnLoadFailedWithTlsErrors);
  state->Connect(view, "print", &ViewState::RefusePrint);
  state->Connect(view, "show-notification", &ViewState::Refuse);
  state->Connect(view, "enter-fullscreen", &ViewState::Refuse);
  state->Connect(view, "load-changed", &ViewState::OnLoadChanged);
  state->Connect(view, "notify::title", &ViewState::OnTitleChanged);

  gtk_box_pack_start(host_, view, TRUE, TRUE, 0);
  // The warm-up pages run our script too, so its world and what it calls
  // are set up before the first address; their reports carry navigation
  // 0, which no address has, and are dropped.
  InjectDocumentCompleteScript(state->content.get(), 0);
  webkit_web_view_load_uri(state->web_view(), WarmUpPage());
  // The context's own network process starts at its first request: the
  // warm-up page's, or, where that page needs no network, this request for
  // its (empty) cookies, which starts it ahead of the pass all the same.
  // The answer is noted on the data manager itself, which outlives the
  // request, so a view dropped meanwhile leaves nothing dangling.
  webkit_website_data_manager_fetch(
      webkit_web_context_get_website_data_manager(state->context.get()), WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
      +[](GObject* manager, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GList* data = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error);
        g_list_free_full(data, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        if (error) g_error_free(error);
        g_object_set_data(manager, kNetworkUp, GINT_TO_POINTER(1));
      },
      nullptr);
  return state;
}

void WebKitBrowser::Replace(BrowserEvents& events) {
  // Nothing of the old view is reported after this; its web process ends
  // with it.
  current_ = prepared_ ? std::move(prepared_) : CreateView();
  events_ = &events;
  gtk_widget_show(current_->view.get());
  // A view warmed up while hidden has never drawn: the first page it shows
  // would pay for setting up its drawing. Warming up once more, now shown,
  // moves that before the pass's first address.
  current_->warm = false;
  webkit_web_view_load_uri(current_->web_view(), WarmUpPage());
}

const char* WebKitBrowser::WarmUpPage() const {
  return warm_up_server_.Url().empty() ? kOfflineWarmUpPage : warm_up_server_.Url().c_str();
}

void WebKitBrowser::PrepareNext() {
  if (!prepared_) prepared_ = CreateView();
}

void WebKitBrowser::DropPrepared() { prepared_.reset(); }

bool WebKitBrowser::Ready() const {
  if (!current_) return true;
  GObject* manager = G_OBJECT(webkit_web_context_get_website_data_manager(current_->context.get()));
  return current_->warm && g_object_get_data(manager, kNetworkUp) != nullptr;
}

void WebKitBrowser::Stop() {
  if (current_) webkit_web_view_stop_loading(current_->web_view());
}

void WebKitBrowser::Navigate(const std::string& url) {
  if (!current_) throw std::logic_error("no browser instance");
  ViewState& state = *current_;
  // Whatever the view still shows or reports belongs to the address before.
  state.navigation = ++navigations_;
  state.requested = url;
  state.expected_uri.clear();
  state.title.clear();
  state.details = {};
  state.load = ViewState::Load::Requested;
  // The engine would quietly show a blank page; an empty address is no
  // request at all and runs into the abort time.
  if (url.empty()) throw std::invalid_argument("empty address");

  InjectDocumentCompleteScript(state.content.get(), state.navigation);
  // From an empty page, like every address: the first address of a pass
  // then goes the same way as the others, and the page of our own the view
  // warmed up on is gone before the address is requested.
  state.LoadBlank();
}

std::optional<std::string> WebKitBrowser::DocumentName() {
  if (!current_ || current_->load != ViewState::Load::Committed) return std::nullopt;
  return current_->title;
}

LoadDetails WebKitBrowser::Details() const {
  if (!current_) return {};
  const ViewState& state = *current_;
  LoadDetails details = state.details;
  details.title = state.title;
  // Only a committed document counts as an answer: a status whose
  // document stalled after its headers is kept, but the record calls that
  // no complete answer.
  if (state.load == ViewState::Load::Committed) {
    details.blocked_port = state.ShowsBlankInstead();
    // The empty page the engine shows instead of a port it will not use
    // is nothing of the address: no final address, no title.
    if (!details.blocked_port) {
      details.anything_arrived = true;
      if (const gchar* uri = webkit_web_view_get_uri(state.web_view())) details.final_url = uri;
    }
  }
  return details;
}

WebKitWebView* WebKitBrowser::View() const { return current_ ? current_->web_view() : nullptr; }

}  // namespace tarvelin
