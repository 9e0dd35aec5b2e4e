#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "record/load_details.h"

namespace tarvelin {

// Receives the browser's two events. The browser delivers them from the
// event loop, so they run nested inside a waiting pass.
class BrowserEvents {
 public:
  virtual ~BrowserEvents() = default;
  virtual void OnBeforeNavigate() = 0;
  virtual void OnDocumentComplete() = 0;
  // The top document's own load event, whether or not a frame's document
  // ended the measurement before.
  virtual void OnPageLoaded() {}
};

// Thrown by Browser::DocumentName for a document that has no name to read.
class InterfaceNotSupported : public std::runtime_error {
 public:
  InterfaceNotSupported() : std::runtime_error("Interface not supported") {}
};

// The embedded web browser, as the pass drives it.
class Browser {
 public:
  virtual ~Browser() = default;
  // Destroys the current instance and creates a fresh one whose events go
  // to events. Nothing of the old instance's loads is reported afterwards.
  virtual void Replace(BrowserEvents& events) = 0;
  // Makes the instance the next Replace will use, so that it is ready to
  // load at once; nothing is loaded in it. DropPrepared releases it.
  virtual void PrepareNext() = 0;
  virtual void DropPrepared() = 0;
  // Destroys the current instance without making another, so that nothing
  // of the engine runs until the next Replace or PrepareNext. Nothing of
  // it is reported afterwards; DocumentName and Details tell of no load.
  virtual void ReleaseCurrent() = 0;
  // The current instance can start loading without first starting up.
  virtual bool Ready() const = 0;
  virtual void Stop() = 0;
  // Starts loading url with every part of the page fetched from the network.
  // From here on nothing of an earlier load is reported: not its late
  // documents, not the navigations its page starts by itself. May throw;
  // the pass ignores such failures.
  virtual void Navigate(const std::string& url) = 0;
  // The top-level document's name (its title, "" when it has none), or
  // nullopt when no document is loaded. Throws InterfaceNotSupported for a
  // document that cannot report a name.
  virtual std::optional<std::string> DocumentName() = 0;
  // What the engine told of the latest Navigate: its failure, status,
  // timing. Complete only once the load has finished.
  virtual LoadDetails Details() const = 0;

  // Reports a picture's file size in bytes, or nullopt when none was
  // written.
  using SnapshotDone = std::function<void(std::optional<std::int64_t> bytes)>;
  // Starts a picture of what the current instance shows: its visible
  // area, at most kSnapshotMaxWidth pixels wide, as PNG at png_path (its
  // folder made if missing). done runs once, from the event loop or at
  // once; a browser that cannot take pictures says nullopt at once.
  virtual void TakeSnapshot(const std::string& /*png_path*/, SnapshotDone done) { done(std::nullopt); }
};

}  // namespace tarvelin
