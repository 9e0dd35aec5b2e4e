#include "widgets/statistics_view.h"

#include "common/decimal_text.h"

namespace tarvelin {
namespace {

constexpr int kColumns = 11;

struct ColumnSpec {
  const char* title;
  bool numeric;
};
const ColumnSpec kColumnSpecs[kColumns] = {
    {"Adresse", false},
    {"Ladevorgänge", true},
    {"Abgebrochen", true},
    {"Fehlgeschlagen", true},
    {"Erfolgsquote", true},
    {"Median (s)", true},
    {"90. Perzentil (s)", true},
    {"Maximum (s)", true},
    {"Seite geladen, Median (s)", true},
    {"Letztes Ergebnis", false},
    {"Zeitpunkt", false},
};


// What a row sorts by in each numeric or time column; a value that is not
// known sorts before every known one.
double SortValue(const AddressStatistics& row, int column) {
  auto or_none = [](const std::optional<double>& v) { return v.value_or(-1.0); };
  switch (column) {
    case 1: return row.loads;
    case 2: return row.aborted;
    case 3: return row.failed;
    case 4: return or_none(row.success_rate);
    case 5: return or_none(row.first_document_median_s);
    case 6: return or_none(row.first_document_p90_s);
    case 7: return or_none(row.first_document_max_s);
    case 8: return or_none(row.page_load_median_s);
    case 10: return static_cast<double>(row.last_time.WallMicroseconds());
    default: return 0;
  }
}

}  // namespace

StatisticsView::Columns::Columns() : text(kColumns), sort_value(kColumns) {
  for (int i = 0; i < kColumns; ++i) {
    add(text[i]);
    add(sort_value[i]);
  }
  add(address_key);
}

StatisticsView::StatisticsView(std::function<std::string(const LocalDateTime&)> time_text)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), time_text_(std::move(time_text)) {
  reset_button_.set_image_from_icon_name("edit-clear", Gtk::ICON_SIZE_BUTTON);
  reset_button_.set_always_show_image(true);
  reset_button_.signal_clicked().connect(sigc::mem_fun(*this, &StatisticsView::OnResetClicked));
  bar_.set_margin_start(4);
  bar_.set_margin_top(4);
  bar_.set_margin_bottom(4);
  bar_.pack_start(reset_button_, Gtk::PACK_SHRINK);
  pack_start(bar_, Gtk::PACK_SHRINK);

  store_ = Gtk::ListStore::create(columns_);
  table_.set_model(store_);
  for (int i = 0; i < kColumns; ++i) {
    auto* renderer = Gtk::manage(new Gtk::CellRendererText());
    if (kColumnSpecs[i].numeric) renderer->property_xalign() = 1.0;
    if (i == 0) renderer->property_ellipsize() = Pango::ELLIPSIZE_MIDDLE;
    auto* column = Gtk::manage(new Gtk::TreeViewColumn(kColumnSpecs[i].title, *renderer));
    column->add_attribute(renderer->property_text(), columns_.text[i]);
    column->set_resizable(true);
    if (i == 0) {
      column->set_expand(true);
      column->set_min_width(160);
    }
    // Text columns sort by their text, the others by the number behind it.
    const bool by_text = i == 0 || i == 9;
    if (by_text)
      column->set_sort_column(columns_.text[i]);
    else
      column->set_sort_column(columns_.sort_value[i]);
    if (kColumnSpecs[i].numeric) column->set_alignment(1.0);
    table_.append_column(*column);
  }
  table_.get_accessible()->set_name("Statistik");
  scroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  scroll_.set_shadow_type(Gtk::SHADOW_IN);
  scroll_.add(table_);
  pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);
}

void StatisticsView::Add(const MeasurementRecord& record) {
  const std::optional<std::size_t> row = model_.Add(record);
  if (row) ShowRow(*row);
}

void StatisticsView::ShowRow(std::size_t row) {
  while (shown_.size() <= row) shown_.push_back(store_->append());
  const AddressStatistics statistics = model_.Row(row);
  const AddressStatisticsTexts texts = StatisticsTexts(statistics, {LocaleDecimalMark(), time_text_});
  const std::string* values[kColumns] = {&texts.address,
                                         &texts.loads,
                                         &texts.aborted,
                                         &texts.failed,
                                         &texts.success_rate,
                                         &texts.first_document_median,
                                         &texts.first_document_p90,
                                         &texts.first_document_max,
                                         &texts.page_load_median,
                                         &texts.last_result,
                                         &texts.last_time};
  Gtk::TreeRow shown = *shown_[row];
  for (int i = 0; i < kColumns; ++i) {
    shown[columns_.text[i]] = *values[i];
    shown[columns_.sort_value[i]] = SortValue(statistics, i);
  }
  shown[columns_.address_key] = statistics.address;
}

void StatisticsView::Show(const std::vector<const MeasurementRecord*>& records) {
  Reset();
  for (const MeasurementRecord* record : records) model_.Add(*record);
  for (std::size_t row = 0; row < model_.RowCount(); ++row) ShowRow(row);
}

void StatisticsView::Reset() {
  model_.Reset();
  shown_.clear();
  store_->clear();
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

std::vector<std::vector<std::string>> StatisticsView::ShownRows() const {
  std::vector<std::vector<std::string>> rows;
  for (const Gtk::TreeRow& row : store_->children()) {
    std::vector<std::string>& texts = rows.emplace_back();
    for (int i = 0; i < kColumns; ++i) texts.push_back(Glib::ustring(row[columns_.text[i]]).raw());
  }
  return rows;
}

}  // namespace tarvelin
