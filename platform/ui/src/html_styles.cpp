// The HTML viewer's master style sheet: block and inline elements, headings, lists, links and
// emphasis as a handheld's viewer shows them, in the screen's fonts.
#include "html_page.h"

namespace zep::ui {

const char* HtmlMasterStyleSheet() {
    // CSS makes an element inline unless a rule says otherwise, so a block element left out of
    // these lists would run on within the text. Margins in em follow the element's own font size:
    // an h1 at 1.5em with a margin of 0.4em stands off by 0.6 of its parent's size. Nested ul
    // markers go by specificity, the longer selector winning. Links are styled by a[href], the
    // selector CollectLinks uses too, so an anchor without href neither looks like a link nor
    // becomes one.
    return R"css(
html { display: block; background-color: #ffffff; color: #000000; }
head, title, style, script, meta, link, base { display: none; }
body { display: block; margin: 4px; line-height: 1.15; }
p, div, address, center, form, blockquote, pre, dl, dt, dd, ul, ol, h1, h2, h3, h4, h5, h6, hr, header, footer,
section, article, nav, aside, main, figure, figcaption, menu, dir, fieldset, legend { display: block; }
p, dl, pre, blockquote, ul, ol, menu, dir, figure { margin-top: 0.5em; margin-bottom: 0.5em; }
h1 { font-size: 1.5em; font-weight: bold; margin-top: 0.4em; margin-bottom: 0.4em; }
h2 { font-size: 1.3em; font-weight: bold; margin-top: 0.45em; margin-bottom: 0.45em; }
h3 { font-size: 1.15em; font-weight: bold; margin-top: 0.5em; margin-bottom: 0.5em; }
h4, h5, h6 { font-size: 1em; font-weight: bold; margin-top: 0.5em; margin-bottom: 0.5em; }
ul, ol, menu, dir { padding-left: 1.6em; }
ul { list-style-type: disc; }
ul ul { list-style-type: circle; }
ul ul ul { list-style-type: square; }
ol { list-style-type: decimal; }
li { display: list-item; }
dd, blockquote { margin-left: 1.6em; }
dt { font-weight: bold; }
center { text-align: center; }
pre, xmp, listing, plaintext { white-space: pre; }
hr { border-top: 1px solid #808080; margin-top: 0.4em; margin-bottom: 0.4em; height: 0; }
br { display: block; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 0.85em; }
big { font-size: 1.15em; }
sub { vertical-align: sub; font-size: 0.8em; }
sup { vertical-align: super; font-size: 0.8em; }
a[href] { color: #0000cc; text-decoration: underline; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; vertical-align: top; }
caption { display: table-caption; text-align: center; }
img { display: inline-block; }
)css";
}

}  // namespace zep::ui
