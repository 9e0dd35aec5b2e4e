#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/gobject_ptr.h"
#include "series/interfaces.h"

namespace tarvelin {

// The embedded browser over WebKitGTK.
//
// Every Replace makes a new view in the host box and destroys the old one,
// whose web process then exits. Every load fetches the page and all its
// parts from the network. Before-navigate is reported for every navigation
// (redirects and frames included); document-complete for every frame's and
// the top document's load event, through a message handler that only our
// own script world can reach, so page scripts cannot forge it. A page cannot
// stall or escape the tool: no new windows, no script dialogs, no downloads,
// no prompts for passwords or certificates, no engine error pages.
class WebKitBrowser : public Browser {
 public:
  // report is called inside a catch block when an event handler fails.
  WebKitBrowser(GtkBox* host, std::function<void()> report);
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  void Replace(BrowserEvents& events) override;
  void Stop() override;
  void Navigate(const std::string& url) override;
  std::optional<std::string> DocumentName() override;

  // The current view, for tests that watch it being released.
  WebKitWebView* View() const;

 private:
  struct ViewState;
  template <typename Fn>
  void Dispatch(Fn fn);
  std::unique_ptr<ViewState> CreateView();

  GtkBox* host_;
  std::function<void()> report_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
  SignalConnection download_started_;
  std::unique_ptr<ViewState> current_;
  // Views replaced while one of their own handlers runs; released from idle.
  std::vector<std::unique_ptr<ViewState>> retired_;
  ScopedConnection release_retired_;
  BrowserEvents* events_ = nullptr;
  int dispatching_ = 0;
};

}  // namespace tarvelin
