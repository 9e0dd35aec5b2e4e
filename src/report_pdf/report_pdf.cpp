#include "report_pdf/report_pdf.h"

#include <cairo-pdf.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <pango/pangocairo.h>
#include <pangomm/context.h>
#include <pangomm/init.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/atomic_file.h"
#include "common/picture_place.h"
#include "chart_drawing/chart_painter.h"

namespace tarvelin {
namespace {

// A4 in PostScript points.
constexpr double kPageWidth = 595.2756;
constexpr double kPageHeight = 841.8898;
constexpr double kMarginX = 40;
constexpr double kTop = 62;      // below the running head
constexpr double kBottom = 790;  // above the page number
constexpr double kTextWidth = kPageWidth - 2 * kMarginX;
constexpr double kCellPad = 3;
constexpr double kChartHeight = 280;
constexpr double kPictureMaxHeight = 320;
// What a subheading takes above its block: its space, its line and below.
constexpr double kSubheadingRoom = 30;

// Lays the blocks out page by page. Run once to count the pages and once
// to draw, so that every page can say how many there are.
class Pager {
 public:
  Pager(const Cairo::RefPtr<Cairo::Context>& cr, const Report& report, const ReportDocument& doc, bool draw,
        int pages)
      : cr_(cr), report_(report), doc_(doc), draw_(draw), pages_(pages) {
    // Pango's default of 96 dpi would make a point of text 1.33 points of
    // the page; the page is measured in points, so 72.
    pango_ = Glib::wrap(pango_cairo_create_context(cr_->cobj()));
    pango_cairo_context_set_resolution(pango_->gobj(), 72);
    body_ = Font("Sans 9.5");
    small_ = Font("Sans 8");
    bold_ = Font("Sans Bold 8");
    heading_ = Font("Sans Bold 12");
    subheading_ = Font("Sans Bold 10");
    title_ = Font("Sans Bold 17");
  }

  int Run() {
    BeginPage();
    Text(doc_.title, title_, kTextWidth);
    y_ += 8;
    for (std::size_t b = 0; b < doc_.blocks.size(); ++b) {
      const ReportBlock& block = doc_.blocks[b];
      switch (block.kind) {
        case ReportBlock::Kind::Heading:
          // A heading never stands at a page's foot without its paragraph
          // and the first rows of its table.
          if (y_ + 150 > kBottom) NewPage();
          y_ += 10;
          Text(block.text, heading_, kTextWidth);
          y_ += 4;
          context_ = block.text;
          break;
        case ReportBlock::Kind::Subheading:
          // A picture's caption goes to the next page with it, never
          // stays behind alone.
          if (y_ + 90 > kBottom || (b + 1 < doc_.blocks.size() && doc_.blocks[b + 1].kind == ReportBlock::Kind::Picture &&
                                    y_ + kSubheadingRoom + PictureHeight(doc_.blocks[b + 1]) > kBottom))
            NewPage();
          y_ += 6;
          Text(block.text, subheading_, kTextWidth);
          y_ += 2;
          context_ = block.text;
          break;
        case ReportBlock::Kind::Paragraph:
          Text(block.text, body_, kTextWidth);
          y_ += 5;
          break;
        case ReportBlock::Kind::Fields: Table(block.table, false); break;
        case ReportBlock::Kind::Table: Table(block.table, true); break;
        case ReportBlock::Kind::Chart: Chart(); break;
        case ReportBlock::Kind::Picture: Picture(block); break;
      }
    }
    EndPage();
    return page_;
  }

 private:
  Pango::FontDescription Font(const char* text) { return Pango::FontDescription(text); }

  Glib::RefPtr<Pango::Layout> MakeLayout(const std::string& text, const Pango::FontDescription& font,
                                         double width) {
    Glib::RefPtr<Pango::Layout> layout = Pango::Layout::create(pango_);
    layout->set_font_description(font);
    layout->set_width(static_cast<int>(width * PANGO_SCALE));
    layout->set_wrap(Pango::WRAP_WORD_CHAR);
    layout->set_text(text);
    return layout;
  }

  // The image of a Picture block, or none where it is refused or cannot
  // be read.
  static Cairo::RefPtr<Cairo::ImageSurface> PictureImage(const ReportBlock& block,
                                                         std::optional<std::string>* refused = nullptr) {
    std::optional<std::string> why =
        block.file.empty() ? std::optional<std::string>("kein Bildname") : PictureRefusal(block.file);
    Cairo::RefPtr<Cairo::ImageSurface> image;
    if (!why) {
      try {
        image = Cairo::ImageSurface::create_from_png(block.file);
      } catch (const std::exception&) {
      }
    }
    if (refused) *refused = std::move(why);
    if (image && (image->get_width() <= 0 || image->get_height() <= 0)) image.clear();
    return image;
  }

  static double PictureScale(double width, double height) {
    return std::min({1.0, kTextWidth / width, kPictureMaxHeight / height});
  }

  // How much of the page a Picture block takes: its scaled image, or the
  // line that names it. From the file's head alone: the picture is decoded
  // once, where it is drawn.
  static double PictureHeight(const ReportBlock& block) {
    if (block.file.empty()) return 20;
    const std::variant<PictureDimensions, std::string> examined = ExaminePicture(block.file);
    const PictureDimensions* size = std::get_if<PictureDimensions>(&examined);
    return size ? size->height * PictureScale(size->width, size->height) + 8 : 20;
  }

  // A picture of a failed load, at most as wide as the text and 320 points
  // high; one that cannot be read (moved, deleted) or is no picture this
  // program wrote is named instead, and never decoded.
  void Picture(const ReportBlock& block) {
    std::optional<std::string> refused;
    const Cairo::RefPtr<Cairo::ImageSurface> image = PictureImage(block, &refused);
    if (!image) {
      Text("Bild nicht lesbar: " + block.text + (refused ? " (" + *refused + ")" : std::string()), small_, kTextWidth);
      y_ += 5;
      return;
    }
    const double scale = PictureScale(image->get_width(), image->get_height());
    const double height = image->get_height() * scale;
    if (y_ + height > kBottom) NewPage();
    if (draw_) {
      cr_->save();
      cr_->translate(kMarginX, y_);
      cr_->scale(scale, scale);
      cr_->set_source(image, 0, 0);
      cr_->paint();
      cr_->restore();
    }
    y_ += height + 8;
  }

  static double Height(const Glib::RefPtr<Pango::Layout>& layout) {
    int w = 0, h = 0;
    layout->get_size(w, h);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  void Show(const Glib::RefPtr<Pango::Layout>& layout, double x, double y) {
    if (!draw_) return;
    cr_->move_to(x, y);
    layout->show_in_cairo_context(cr_);
  }

  // A paragraph; one that does not fit goes on the next page whole (they
  // are short).
  void Text(const std::string& text, const Pango::FontDescription& font, double width) {
    const Glib::RefPtr<Pango::Layout> layout = MakeLayout(text, font, width);
    const double height = Height(layout);
    if (y_ + height > kBottom) NewPage();
    cr_->set_source_rgb(0.1, 0.1, 0.1);
    Show(layout, kMarginX, y_);
    y_ += height;
  }

  std::vector<Glib::RefPtr<Pango::Layout>> RowLayouts(const std::vector<std::string>& cells,
                                                      const std::vector<double>& widths, bool header,
                                                      bool label_column, double& height) {
    std::vector<Glib::RefPtr<Pango::Layout>> layouts;
    height = 0;
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      const bool bold = header || (label_column && i == 0);
      layouts.push_back(MakeLayout(cells[i], bold ? bold_ : small_, widths[i] * kTextWidth - 2 * kCellPad));
      height = std::max(height, Height(layouts.back()));
    }
    height += 2 * kCellPad;
    return layouts;
  }

  void DrawRow(const std::vector<Glib::RefPtr<Pango::Layout>>& layouts, const std::vector<double>& widths,
               double height, bool header) {
    if (draw_) {
      if (header) {
        cr_->set_source_rgb(0.9, 0.91, 0.93);
        cr_->rectangle(kMarginX, y_, kTextWidth, height);
        cr_->fill();
      }
      cr_->set_source_rgb(0.8, 0.8, 0.8);
      cr_->set_line_width(0.5);
      cr_->move_to(kMarginX, y_ + height);
      cr_->line_to(kMarginX + kTextWidth, y_ + height);
      cr_->stroke();
      cr_->set_source_rgb(0.1, 0.1, 0.1);
    }
    double x = kMarginX;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      Show(layouts[i], x + kCellPad, y_ + kCellPad);
      x += widths[i] * kTextWidth;
    }
    y_ += height;
  }

  // Rows go on over as many pages as they need; each page's part begins
  // with the header row, so that a column is never without its name.
  void Table(const ReportTable& table, bool with_header) {
    std::vector<std::vector<std::string>> rows = table.rows;
    if (rows.empty()) {
      rows.push_back({table.empty_text});
    }
    double header_height = 0;
    const auto header = with_header ? RowLayouts(table.columns, table.widths, true, false, header_height)
                                    : std::vector<Glib::RefPtr<Pango::Layout>>{};
    bool header_due = with_header;
    bool first = true;
    for (const std::vector<std::string>& cells : rows) {
      // The "none" row spans the whole width.
      const std::vector<double> widths = cells.size() == 1 ? std::vector<double>{1.0} : table.widths;
      double height = 0;
      const auto layouts = RowLayouts(cells, widths, false, !with_header, height);
      if (y_ + (header_due ? header_height : 0) + height > kBottom) {
        NewPage();
        header_due = with_header;
        // Which table goes on here, when it began on a page before.
        if (!first && !context_.empty()) Text(context_ + " (Fortsetzung)", subheading_, kTextWidth);
      }
      first = false;
      if (header_due) {
        DrawRow(header, table.widths, header_height, true);
        header_due = false;
      }
      DrawRow(layouts, widths, height, false);
    }
    y_ += 6;
  }

  void Chart() {
    if (y_ + kChartHeight > kBottom) NewPage();
    if (draw_) {
      ChartOptions options;
      options.text_width = ChartTextWidth();
      options.legend_max_width = 170;
      const ChartLayout layout = LayOutChart(report_.chart, kTextWidth, kChartHeight, options);
      cr_->save();
      cr_->translate(kMarginX, y_);
      PaintChart(cr_, layout, kTextWidth, kChartHeight);
      cr_->restore();
    }
    y_ += kChartHeight + 8;
  }

  void BeginPage() {
    ++page_;
    y_ = kTop;
    if (!draw_) return;
    cr_->set_source_rgb(0.35, 0.35, 0.35);
    const auto head = MakeLayout(doc_.running_head, small_, kTextWidth);
    Show(head, kMarginX, 30);
    cr_->set_line_width(0.5);
    cr_->move_to(kMarginX, 44);
    cr_->line_to(kMarginX + kTextWidth, 44);
    cr_->stroke();
    const auto number = MakeLayout("Seite " + std::to_string(page_) + " von " + std::to_string(pages_), small_,
                                   kTextWidth);
    number->set_alignment(Pango::ALIGN_RIGHT);
    Show(number, kMarginX, 805);
  }

  void EndPage() {
    if (draw_) cr_->show_page();
  }

  void NewPage() {
    EndPage();
    BeginPage();
  }

  Cairo::RefPtr<Cairo::Context> cr_;
  Glib::RefPtr<Pango::Context> pango_;
  const Report& report_;
  const ReportDocument& doc_;
  const bool draw_;
  const int pages_;
  int page_ = 0;
  double y_ = 0;
  std::string context_;  // the heading the blocks stand under
  Pango::FontDescription body_, small_, bold_, heading_, subheading_, title_;
};

}  // namespace

std::string ReportPdfBytes(const Report& report, const ReportDocument& document) {
  // Without a window nothing else sets up pangomm's types.
  static std::once_flag pango_ready;
  std::call_once(pango_ready, [] { Pango::init(); });

  std::string bytes;
  {
    auto surface = Cairo::PdfSurface::create_for_stream(
        [&bytes](const unsigned char* data, unsigned int length) {
          bytes.append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        kPageWidth, kPageHeight);
    // cairomm 1.14 has no wrapper for the document's metadata.
    const std::string title = document.title + " – " + document.running_head;
    cairo_pdf_surface_set_metadata(surface->cobj(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface->cobj(), CAIRO_PDF_METADATA_CREATOR, "Tarvelin Protokoll");
    auto cr = Cairo::Context::create(surface);
    const int pages = Pager(cr, report, document, false, 0).Run();
    Pager(cr, report, document, true, pages).Run();
    surface->finish();
  }
  return bytes;
}

void WriteReportPdf(const std::string& path, const Report& report) {
  const std::string bytes = ReportPdfBytes(report, ComposeReport(report));
  WriteTextFileAtomically(path, bytes);
}

}  // namespace tarvelin
