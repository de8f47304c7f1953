// Internal to the layer: the HTML viewer's drawing interface for litehtml, over the layer's GDI.
// Fonts are the screen's (DejaVu Sans in the sizes, weights and slants a page asks for); sizes in
// points follow the display's dots per inch. Images are not loaded: they take no room.
#pragma once

#include <litehtml/litehtml.h>

#include <map>
#include <memory>

#include "zep/wingdi.h"

namespace zep::ui {

class CHtmlContainer final : public litehtml::document_container {
public:
    // Measures with a memory DC of its own; drawing goes to the DC each draw call is given.
    CHtmlContainer();
    ~CHtmlContainer();
    CHtmlContainer(const CHtmlContainer&) = delete;
    CHtmlContainer& operator=(const CHtmlContainer&) = delete;

    // The size the page is laid out for (its media features and client rectangle).
    void SetViewSize(int width, int height) {
        viewWidth_ = width;
        viewHeight_ = height;
    }
    bool Usable() const { return measureDc_ != nullptr; }

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr font) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr font,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override { return "DejaVu Sans"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
        sz.width = sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& drawPos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t*) override {}
    void set_base_url(const litehtml::tchar_t*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    // A page's style sheets come with it; linked ones are not fetched.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    struct Font {
        HFONT handle = nullptr;
        int ascent = 0;
        bool underline = false;
        bool strikeOut = false;
    };

    HDC measureDc_ = nullptr;
    std::map<litehtml::uint_ptr, Font> fonts_;
    litehtml::uint_ptr nextFont_ = 1;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
};

}  // namespace zep::ui
