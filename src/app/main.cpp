#include <gtkmm.h>

int main(int argc, char* argv[]) {
  auto app = Gtk::Application::create(argc, argv, "org.example.TarvelinProtokoll");
  Gtk::Window window;
  window.set_title("Tarvelin Protokoll 1.0");
  window.set_default_size(780, 580);
  return app->run(window);
}
