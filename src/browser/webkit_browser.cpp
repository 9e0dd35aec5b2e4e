#include "browser/webkit_browser.h"

#include <glibmm/main.h>

#include <stdexcept>
#include <utility>

#include "browser/gpu_probe.h"

namespace tarvelin {
namespace {

// What a new view loads before its first address where the warm-up page
// on the loopback interface is not to be had: text in a font, a style and
// an image, so that the web process has at least started, read its fonts
// and readied its parsers and decoders before the first measurement.
// Nothing of it is ever reported.
constexpr const char* kOfflineWarmUpPage =
    "data:text/html;charset=utf-8,<!DOCTYPE html><title>.</title><style>p{font:12px sans-serif}</style>"
    "<p>Tarvelin</p><img alt='' src='data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg=='>";

}  // namespace

WebKitBrowser::WebKitBrowser(GtkBox* host, std::function<void()> report)
    : host_(host), report_(std::move(report)) {
  settings_ = GObjectPtr<WebKitSettings>::Adopt(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings_.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  // Where there is no GPU, drawing through GL means drawing through a
  // software rasteriser: the engine's drawing without GL is as fast and
  // keeps its buffers and the rasteriser out of memory between passes.
  if (!GpuRenderNodeAvailable())
    webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

WebKitBrowser::~WebKitBrowser() = default;

void WebKitBrowser::OnBeforeNavigate(const WebView& view) {
  Dispatch(view, [](BrowserEvents& e) { e.OnBeforeNavigate(); });
}

void WebKitBrowser::OnDocumentComplete(const WebView& view) {
  Dispatch(view, [](BrowserEvents& e) { e.OnDocumentComplete(); });
}

void WebKitBrowser::OnPageLoaded(const WebView& view) {
  Dispatch(view, [](BrowserEvents& e) { e.OnPageLoaded(); });
}

template <typename Fn>
void WebKitBrowser::Dispatch(const WebView& from, Fn fn) {
  if (current_.get() != &from || !events_) return;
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

std::unique_ptr<WebView> WebKitBrowser::CreateView() {
  WebViewListener& listener = *this;
  return std::make_unique<WebView>(host_, settings_.get(), WarmUpPage(), listener);
}

void WebKitBrowser::Replace(BrowserEvents& events) {
  // Nothing of the old view is reported after this; its web process ends
  // with it.
  current_ = prepared_ ? std::move(prepared_) : CreateView();
  events_ = &events;
  current_->ShowAndWarmUp(WarmUpPage());
}

const char* WebKitBrowser::WarmUpPage() const {
  return warm_up_server_.Url().empty() ? kOfflineWarmUpPage : warm_up_server_.Url().c_str();
}

void WebKitBrowser::PrepareNext() {
  if (!prepared_) prepared_ = CreateView();
}

void WebKitBrowser::DropPrepared() { prepared_.reset(); }

void WebKitBrowser::ReleaseCurrent() { current_.reset(); }

bool WebKitBrowser::Ready() const { return !current_ || current_->Ready(); }

void WebKitBrowser::Stop() {
  if (current_) current_->Stop();
}

void WebKitBrowser::Navigate(const std::string& url) {
  if (!current_) throw std::logic_error("no browser instance");
  current_->Navigate(++navigations_, url);
}

std::optional<std::string> WebKitBrowser::DocumentName() {
  if (!current_) return std::nullopt;
  return current_->DocumentName();
}

LoadDetails WebKitBrowser::Details() const { return current_ ? current_->Details() : LoadDetails{}; }

void WebKitBrowser::TakeSnapshot(const std::string& png_path, SnapshotDone done) {
  if (!current_) return done(std::nullopt);
  current_->TakeSnapshot(png_path, std::move(done));
}

WebKitWebView* WebKitBrowser::View() const { return current_ ? current_->Engine() : nullptr; }

}  // namespace tarvelin
