#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>
#include <sigc++/sigc++.h>

#include <utility>

namespace tarvelin {

// Holds one reference to a GObject and drops it when it goes. Adopting a
// floating reference sinks it, so a widget stays ours until we let it go.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr Adopt(T* object) {
    GObjectPtr p;
    if (object && g_object_is_floating(object)) g_object_ref_sink(object);
    p.object_ = object;
    return p;
  }
  ~GObjectPtr() { reset(); }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A widget we own outright: destroyed (which also takes it out of its
// container) and released together. Removing a web view from its container
// alone never finalizes it and leaves its web process running.
class OwnedWidget {
 public:
  OwnedWidget() = default;
  explicit OwnedWidget(GtkWidget* widget) : widget_(GObjectPtr<GtkWidget>::Adopt(widget)) {}
  ~OwnedWidget() { reset(); }
  OwnedWidget(OwnedWidget&&) noexcept = default;
  OwnedWidget& operator=(OwnedWidget&& other) noexcept {
    if (this != &other) {
      reset();
      widget_ = std::move(other.widget_);
    }
    return *this;
  }
  void reset() {
    if (widget_) gtk_widget_destroy(widget_.get());
    widget_.reset();
  }
  GtkWidget* get() const { return widget_.get(); }

 private:
  GObjectPtr<GtkWidget> widget_;
};

// A C signal handler that is disconnected when this goes, so a callback
// never runs with user data that no longer exists.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  ~SignalConnection() { reset(); }
  SignalConnection(SignalConnection&& o) noexcept
      : instance_(std::exchange(o.instance_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      reset();
      instance_ = std::exchange(o.instance_, nullptr);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  void reset() {
    if (instance_ && id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// A sigc++ connection (signal handler, timeout, idle) that ends with its owner.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(sigc::connection c) : connection_(std::move(c)) {}  // NOLINT: wraps on assignment
  ~ScopedConnection() { connection_.disconnect(); }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ScopedConnection& operator=(sigc::connection c) {
    connection_.disconnect();
    connection_ = std::move(c);
    return *this;
  }
  void disconnect() { connection_.disconnect(); }
  bool connected() const { return connection_.connected(); }

 private:
  sigc::connection connection_;
};

}  // namespace tarvelin
