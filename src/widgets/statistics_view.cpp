#include "widgets/statistics_view.h"

#include <set>
#include <string_view>

#include "common/decimal_text.h"
#include "widgets/compact_style.h"

namespace tarvelin {
namespace {

// The table's columns in the order they stand.
enum Column {
  kSite,
  kAddress,
  kLoads,
  kAborted,
  kFailed,
  kSuccessRate,
  kMedian,
  kP90,
  kMax,
  kPageLoadMedian,
  kFirstPaintMedian,
  kLastResult,
  kLastTime,
  kColumnCount
};

struct ColumnDescription {
  const char* title;  // the column's name in full: the menu's item, the heading's tooltip
  // Short where the column is shown by default, so that those fit the
  // window's default width.
  const char* heading;
  // The column in HiddenColumnsText: the settings file keeps it, so it
  // stays when a title changes, and it holds no comma.
  const char* name;
  std::string AddressStatisticsTexts::*text;
  bool numeric;  // right-aligned, sorted by the value behind the text
  bool shown_by_default;
};

const ColumnDescription kColumns[kColumnCount] = {
    {"Standort", "Standort", "Standort", &AddressStatisticsTexts::site, false, true},
    {"Adresse", "Adresse", "Adresse", &AddressStatisticsTexts::address, false, true},
    {"Ladevorgänge", "Ladevorgänge", "Ladevorgänge", &AddressStatisticsTexts::loads, true, false},
    {"Abgebrochen", "Abgebrochen", "Abgebrochen", &AddressStatisticsTexts::aborted, true, false},
    {"Fehlgeschlagen", "Fehlgeschlagen", "Fehlgeschlagen", &AddressStatisticsTexts::failed, true, false},
    {"Erfolgsquote", "Erfolg", "Erfolgsquote", &AddressStatisticsTexts::success_rate, true, true},
    {"Median (s)", "Median", "Median", &AddressStatisticsTexts::first_document_median, true, true},
    {"90. Perzentil (s)", "P90", "90. Perzentil", &AddressStatisticsTexts::first_document_p90, true, true},
    {"Maximum (s)", "Maximum (s)", "Maximum", &AddressStatisticsTexts::first_document_max, true, false},
    {"Seite geladen, Median (s)", "Seite geladen, Median (s)", "Seite geladen",
     &AddressStatisticsTexts::page_load_median, true, false},
    {"Erste Anzeige, Median (s)", "Erste Anzeige, Median (s)", "Erste Anzeige",
     &AddressStatisticsTexts::first_paint_median, true, false},
    {"Letztes Ergebnis", "Zuletzt", "Letztes Ergebnis", &AddressStatisticsTexts::last_result, false, true},
    {"Zeitpunkt", "Zeitpunkt", "Zeitpunkt", &AddressStatisticsTexts::last_time, false, false},
};

// The site and the address tell the rows apart, so they are never hidden;
// the site stands by itself while the rows come from several sites.
bool UserMayHide(int column) { return column != kSite && column != kAddress; }

// Long texts are cut in the cell, and told whole in the cell's tooltip.
bool CutsItsText(int column) { return column == kSite || column == kAddress || column == kLastResult; }

// What a row sorts by in each numeric or time column; a value that is not
// known sorts before every known one.
double SortValue(const AddressStatistics& row, int column) {
  auto or_none = [](const std::optional<double>& v) { return v.value_or(-1.0); };
  switch (column) {
    case kLoads: return row.loads;
    case kAborted: return row.aborted;
    case kFailed: return row.failed;
    case kSuccessRate: return or_none(row.success_rate);
    case kMedian: return or_none(row.first_document_median_s);
    case kP90: return or_none(row.first_document_p90_s);
    case kMax: return or_none(row.first_document_max_s);
    case kPageLoadMedian: return or_none(row.page_load_median_s);
    case kFirstPaintMedian: return or_none(row.first_paint_median_s);
    case kLastTime: return static_cast<double>(row.last_time.WallMicroseconds());
    default: return 0;
  }
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

StatisticsView::Columns::Columns() : text(kColumnCount), sort_value(kColumnCount) {
  for (int i = 0; i < kColumnCount; ++i) {
    add(text[i]);
    add(sort_value[i]);
  }
  add(picture);
}

StatisticsView::StatisticsView(std::function<std::string(const LocalDateTime&)> time_text)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), time_text_(std::move(time_text)) {
  // A slim row: at the window's designed size the table below is what
  // the page is for.
  reset_button_.set_image_from_icon_name("edit-clear-all-symbolic", Gtk::ICON_SIZE_MENU);
  reset_button_.set_always_show_image(true);
  reset_button_.set_tooltip_text("Die Statistik leeren; Protokoll und gespeicherte Messwerte bleiben");
  reset_button_.signal_clicked().connect(sigc::mem_fun(*this, &StatisticsView::OnResetClicked));
  MakeCompact(reset_button_);
  bar_.set_margin_start(2);
  bar_.set_margin_top(2);
  bar_.set_margin_bottom(2);
  bar_.pack_start(reset_button_, Gtk::PACK_SHRINK);
  pack_start(bar_, Gtk::PACK_SHRINK);

  store_ = Gtk::ListStore::create(columns_);
  table_.set_model(store_);
  BuildColumns();
  table_.get_accessible()->set_name("Statistik");
  table_.set_has_tooltip(true);
  table_.signal_query_tooltip().connect(sigc::mem_fun(*this, &StatisticsView::OnTableQueryTooltip));
  table_.signal_button_press_event().connect(sigc::mem_fun(*this, &StatisticsView::OnTableButtonPress), false);
  scroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  scroll_.set_shadow_type(Gtk::SHADOW_IN);
  scroll_.add(table_);
  pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
}

void StatisticsView::BuildColumns() {
  for (int i = 0; i < kColumnCount; ++i) {
    const ColumnDescription& description = kColumns[i];
    auto* renderer = Gtk::manage(new Gtk::CellRendererText());
    if (description.numeric) renderer->property_xalign() = 1.0;
    auto* column = Gtk::manage(new Gtk::TreeViewColumn(description.title, *renderer));
    column->add_attribute(renderer->property_text(), columns_.text[i]);
    auto* heading_label = Gtk::manage(new Gtk::Label(description.heading));
    if (std::string_view(description.heading) != description.title) heading_label->set_tooltip_text(description.title);
    heading_label->show();
    column->set_widget(*heading_label);
    column->set_resizable(true);
    if (CutsItsText(i)) {
      // A long text would otherwise widen its column until the rest of the
      // table is pushed out of view: these ask for no more than 16
      // characters, and the address takes what room is left. An address is
      // cut in its middle, so that its host and its end stay in view.
      renderer->property_ellipsize() = i == kAddress ? Pango::ELLIPSIZE_MIDDLE : Pango::ELLIPSIZE_END;
      renderer->property_max_width_chars() = 16;
    }
    if (i == kAddress) column->set_expand(true);
    // Text columns sort by their text, the others by the number behind it.
    if (description.numeric || i == kLastTime)
      column->set_sort_column(columns_.sort_value[i]);
    else
      column->set_sort_column(columns_.text[i]);
    if (description.numeric) column->set_alignment(1.0);
    column->set_visible(i != kSite && description.shown_by_default);
    table_.append_column(*column);
    table_columns_.push_back(column);

    // The heading's button exists once the column is in the table. Its own
    // click sorts; a right click, or the menu key while it has the focus,
    // offers the columns.
    if (Gtk::Widget* heading = column->get_button()) {
      // A screen reader reads the heading's name, not its short label.
      heading->get_accessible()->set_name(description.title);
      heading->signal_button_press_event().connect(sigc::mem_fun(*this, &StatisticsView::OnHeadingButtonPress),
                                                   false);
      heading->signal_popup_menu().connect(
          sigc::bind(sigc::mem_fun(*this, &StatisticsView::OnHeadingPopupMenu), heading));
    }

    auto* item = Gtk::manage(new Gtk::CheckMenuItem(description.title));
    item->set_active(i == kSite || description.shown_by_default);
    if (UserMayHide(i))
      item->signal_toggled().connect([this, i] { table_columns_[i]->set_visible(menu_items_[i]->get_active()); });
    else
      item->set_sensitive(false);
    column_menu_.append(*item);
    menu_items_.push_back(item);
  }
  column_menu_.show_all();
  menu_items_[kSite]->hide();
  column_menu_.attach_to_widget(table_);
}

void StatisticsView::Add(const MeasurementRecord& record) {
  const std::optional<std::size_t> row = model_.Add(record);
  if (row) ShowRow(*row);
  ShowSiteColumn();
}

void StatisticsView::ShowRow(std::size_t row) {
  while (shown_.size() <= row) shown_.push_back(store_->append());
  const AddressStatistics statistics = model_.Row(row);
  const AddressStatisticsTexts texts = StatisticsTexts(statistics, {LocaleDecimalMark(), time_text_});
  Gtk::TreeRow shown = *shown_[row];
  for (int i = 0; i < kColumnCount; ++i) {
    shown[columns_.text[i]] = texts.*kColumns[i].text;
    shown[columns_.sort_value[i]] = SortValue(statistics, i);
  }
  shown[columns_.picture] = statistics.last_picture.value_or("");
}

bool StatisticsView::OnTableButtonPress(GdkEventButton* event) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
  Gtk::TreeModel::Path path;
  Gtk::TreeViewColumn* column = nullptr;
  int cell_x = 0, cell_y = 0;
  if (!table_.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column, cell_x, cell_y))
    return false;
  if (column != table_columns_[kLastResult]) return false;
  ShowPicture(*store_->get_iter(path));
  return false;  // the row is selected as always
}

bool StatisticsView::ShowLastPicture(std::size_t row) {
  if (row >= store_->children().size()) return false;
  const Gtk::TreeRow shown = store_->children()[row];
  if (Glib::ustring(shown[columns_.picture]).empty()) return false;
  ShowPicture(shown);
  return true;
}

void StatisticsView::ShowPicture(const Gtk::TreeRow& row) {
  const std::string picture = Glib::ustring(row[columns_.picture]).raw();
  if (picture.empty() || !picture_path_) return;
  ShowPictureIn(pictures_, *this, picture_path_(picture),
                Glib::ustring(row[columns_.text[kAddress]]).raw() + ": " +
                    Glib::ustring(row[columns_.text[kLastResult]]).raw());
}

void StatisticsView::ShowSiteColumn() {
  const bool several_sites = model_.SiteCount() > 1;
  if (table_columns_[kSite]->get_visible() == several_sites) return;
  table_columns_[kSite]->set_visible(several_sites);
  menu_items_[kSite]->set_visible(several_sites);
}

void StatisticsView::Show(const std::vector<const MeasurementRecord*>& records) {
  Reset();
  for (const MeasurementRecord* record : records) Count(*record);
  ShowCounted();
}

void StatisticsView::ShowCounted() {
  for (std::size_t row = 0; row < model_.RowCount(); ++row) ShowRow(row);
  ShowSiteColumn();
}

void StatisticsView::Reset() {
  model_.Reset();
  shown_.clear();
  store_->clear();
  ShowSiteColumn();
}

void StatisticsView::OnResetClicked() {
  // Asked without a loop of its own: a series goes on measuring while the
  // question stands.
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  reset_question_ = std::make_unique<Gtk::MessageDialog>(
      "Die Statistik zurücksetzen? Das Protokoll und die gespeicherten Messwerte bleiben erhalten.", false,
      Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_YES_NO, true);
  if (window) reset_question_->set_transient_for(*window);
  reset_question_->signal_response().connect([this](int response) {
    reset_question_->hide();
    if (response == Gtk::RESPONSE_YES) Reset();
  });
  reset_question_->show();
}

bool StatisticsView::OnHeadingButtonPress(GdkEventButton* event) {
  auto* as_event = reinterpret_cast<GdkEvent*>(event);
  if (event->type != GDK_BUTTON_PRESS || !gdk_event_triggers_context_menu(as_event)) return false;
  column_menu_.popup_at_pointer(as_event);
  return true;
}

bool StatisticsView::OnHeadingPopupMenu(Gtk::Widget* heading) {
  column_menu_.popup_at_widget(heading, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
  return true;
}

bool StatisticsView::OnTableQueryTooltip(int x, int y, bool keyboard_tooltip,
                                         const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  Gtk::TreeModel::Path path;
  Gtk::TreeViewColumn* column = nullptr;
  if (keyboard_tooltip) {
    table_.get_cursor(path, column);
  } else {
    int bin_x = 0, bin_y = 0, cell_x = 0, cell_y = 0;
    table_.convert_widget_to_bin_window_coords(x, y, bin_x, bin_y);
    if (!table_.get_path_at_pos(bin_x, bin_y, path, column, cell_x, cell_y)) return false;
  }
  if (path.empty() || !column) return false;
  int index = 0;
  while (index < kColumnCount && table_columns_[index] != column) ++index;
  if (index == kColumnCount || !CutsItsText(index)) return false;
  const Glib::ustring text = (*store_->get_iter(path))[columns_.text[index]];
  tooltip->set_text(text);
  table_.set_tooltip_cell(tooltip, &path, column, nullptr);
  return true;
}

std::vector<std::vector<std::string>> StatisticsView::ShownRows() const {
  const bool with_site = table_columns_[kSite]->get_visible();
  std::vector<std::vector<std::string>> rows;
  for (const Gtk::TreeRow& row : store_->children()) {
    std::vector<std::string>& texts = rows.emplace_back();
    for (int i = with_site ? kSite : kAddress; i < kColumnCount; ++i)
      texts.push_back(Glib::ustring(row[columns_.text[i]]).raw());
  }
  return rows;
}

std::string StatisticsView::HiddenColumnsText() const {
  std::string text;
  for (int i = 0; i < kColumnCount; ++i) {
    if (!UserMayHide(i) || table_columns_[i]->get_visible()) continue;
    if (!text.empty()) text += ", ";
    text += kColumns[i].name;
  }
  return text;
}

void StatisticsView::SetHiddenColumnsText(const std::string& text) {
  std::set<std::string_view, std::less<>> hidden;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    hidden.insert(Trimmed(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  for (int i = 0; i < kColumnCount; ++i)
    if (UserMayHide(i)) menu_items_[i]->set_active(!hidden.contains(kColumns[i].name));
}

}  // namespace tarvelin
