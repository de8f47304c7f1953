// Window DCs, update regions and WM_PAINT.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "display_hooks.h"
#include "display_surface.h"
#include "gdi_objects.h"
#include "window_table.h"
#include "zep/paint.h"
#include "zep/winerror.h"

namespace zep::ui {
namespace {

using gdi::CDeviceContext;

// What a window still has to paint, as one bounding rectangle in its client coordinates. A window
// with nothing pending usually has no entry at all: BeginPaint and a full ValidateRect erase it.
struct PaintState {
    RECT update{0, 0, 0, 0};
    bool erase = false;
};

struct Paint {
    // Guards the three maps. It is not recursive, so Invalidate lets go of it before descending to
    // the children, whose own Invalidate locks it again.
    std::mutex mutex;
    std::map<HWND, PaintState> states;
    std::map<HWND, std::shared_ptr<CWindowSurface>> surfaces;  // by top-level window
    std::map<HWND, std::vector<HDC>> dcs;                      // by the window they draw
};

Paint& Painting() {
    static auto* paint = new Paint;  // lives until exit
    return *paint;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet come out inverted; they are brought to one empty form.
    if (Empty(r)) r = {0, 0, 0, 0};
    return r;
}

// Answers the bounding box, which may cover more than both: {0,0,10,10} and {90,90,100,100} give
// {0,0,100,100}. Empty inputs are set aside first, or an all-zero rectangle would stretch the
// result to the origin.
RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

struct Placement {
    HWND top = nullptr;
    SIZE topSize{0, 0};
    POINT origin{0, 0};   // the window's client origin on its top-level window's surface
    RECT visible{0, 0, 0, 0};  // surface coordinates: the window within all its parents
    SIZE size{0, 0};
};

// Where a window of this process draws; false when it is no window of ours.
bool Place(HWND hwnd, Placement* out) {
    auto& table = CWindowTable::Instance();
    // Held for the whole walk, as chain keeps bare pointers into the table.
    std::lock_guard lock(table.Mutex());
    CWindowObject* window = table.Find(hwnd);
    if (!window) return false;
    out->size = {window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    std::vector<CWindowObject*> chain;  // the window, then its parents up to the top-level one
    // The climb ends at the first window without WS_CHILD, or where a parent is no longer in the
    // table; the last window found then counts as the top one.
    for (CWindowObject* w = window; w; w = (w->style & WS_CHILD) ? table.Find(w->parent) : nullptr) chain.push_back(w);
    CWindowObject* top = chain.back();
    out->top = top->hwnd;
    out->topSize = {top->rect.right - top->rect.left, top->rect.bottom - top->rect.top};
    // From the top down: each child's rectangle is in its parent's client coordinates.
    POINT origin{0, 0};
    // The top-level window's own position is left out, since its surface holds that window alone
    // and starts at its corner.
    RECT visible{0, 0, out->topSize.cx, out->topSize.cy};
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        origin.x += (*it)->rect.left;
        origin.y += (*it)->rect.top;
        RECT mine{origin.x, origin.y, origin.x + (*it)->rect.right - (*it)->rect.left,
                  origin.y + (*it)->rect.bottom - (*it)->rect.top};
        // Clipping at each level keeps a child inside all its ancestors. A child at x = 10, 50
        // wide, with its own child at x = 5, 80 wide: the inner origin is 15, its right edge 95,
        // and 15..60 stays visible.
        visible = Intersect(visible, mine);
    }
    out->origin = origin;
    out->visible = visible;
    return true;
}

// Answers a copy, so callers can send messages or recurse without holding the table's lock. A
// handle in it may be gone by the time it is used, and callers have to allow for that.
std::vector<HWND> Children(HWND hwnd) {
    auto& table = CWindowTable::Instance();
    std::lock_guard lock(table.Mutex());
    CWindowObject* window = table.Find(hwnd);
    return window ? window->children : std::vector<HWND>{};
}

void InvalidateChildren(HWND hwnd, const RECT& area, bool erase);

bool Invalidate(HWND hwnd, const RECT* rect, bool erase) {
    Placement place;
    if (!Place(hwnd, &place)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    RECT client{0, 0, place.size.cx, place.size.cy};
    // Parts outside the client area are dropped. If nothing is left, the call succeeds without
    // touching the pending region.
    RECT area = rect ? Intersect(*rect, client) : client;
    if (Empty(area)) return true;
    bool post;
    {
        Paint& paint = Painting();
        std::lock_guard lock(paint.mutex);
        PaintState& state = paint.states[hwnd];
        // WM_PAINT is posted only when the region goes from empty to not empty; later calls just
        // enlarge it, so several invalidations share one message.
        post = Empty(state.update);
        state.update = Union(state.update, area);
        // Once any call has asked for erasing, the flag stays until the region is taken or
        // validated.
        state.erase = state.erase || erase;
    }
    if (post) PostMessageW(hwnd, WM_PAINT, 0, 0);
    InvalidateChildren(hwnd, area, erase);
    return true;
}

// Children over the area (hwnd's client coordinates) paint after their parent, which drew under
// them.
void InvalidateChildren(HWND hwnd, const RECT& area, bool erase) {
    auto& table = CWindowTable::Instance();
    for (HWND child : Children(hwnd)) {
        RECT childRect;
        bool visible;
        {
            std::lock_guard lock(table.Mutex());
            CWindowObject* c = table.Find(child);
            // The child may have been destroyed since the list was copied.
            if (!c) continue;
            childRect = c->rect;
            visible = (c->style & WS_VISIBLE) != 0;
        }
        RECT overlap = Intersect(area, childRect);
        if (!visible || Empty(overlap)) continue;
        // Moves the overlap into the child's coordinates: an area {0,0,50,50} over a child whose
        // corner is at (30,40) becomes {0,0,20,10}. Invalidate then goes on to the grandchildren
        // the same way.
        RECT local{overlap.left - childRect.left, overlap.top - childRect.top, overlap.right - childRect.left,
                   overlap.bottom - childRect.top};
        Invalidate(child, &local, erase);
    }
}

std::shared_ptr<CWindowSurface> SurfaceOf(const Placement& place) {
    Paint& paint = Painting();
    std::lock_guard lock(paint.mutex);
    auto& surface = paint.surfaces[place.top];
    // A size change makes a new surface. The floor of 1 matches the one in CWindowSurface::Create;
    // without it a window of zero width would get a new surface at every call. A failed creation
    // leaves null in the map, so the next call tries again.
    if (!surface || surface->Width() != std::max<LONG>(place.topSize.cx, 1) ||
        surface->Height() != std::max<LONG>(place.topSize.cy, 1))
        surface = CWindowSurface::Create(place.top, place.topSize.cx, place.topSize.cy);
    return surface;
}

// A DC of the window's client area, clipped also to limit (client coordinates) when given.
HDC MakeWindowDC(HWND hwnd, const RECT* limit) {
    Placement place;
    if (!Place(hwnd, &place)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto surface = SurfaceOf(place);
    if (!surface) return nullptr;
    auto dc = std::make_shared<CDeviceContext>();
    dc->memory = false;
    dc->view = {surface->Pixels(), surface->Width(), surface->Height()};
    // Drawing uses client coordinates and origin shifts them onto the surface shared by the whole
    // top-level window; the clip below is already in surface coordinates.
    dc->origin = place.origin;
    RECT visible = Intersect(place.visible, {0, 0, surface->Width(), surface->Height()});
    if (limit)
        visible = Intersect(visible, {limit->left + place.origin.x, limit->top + place.origin.y,
                                      limit->right + place.origin.x, limit->bottom + place.origin.y});
    dc->clip = visible;
    // view holds a bare pointer into the mapping. This reference keeps the mapping alive when the
    // window is resized or destroyed while the DC is still held.
    dc->keepAlive = surface;
    if (!gdi::SelectDefaults(*dc)) return nullptr;
    HDC handle = static_cast<HDC>(InsertHandle(std::move(dc)));
    Paint& paint = Painting();
    std::lock_guard lock(paint.mutex);
    // Recorded under its window so that ReleaseDC can check the pair and ForgetPaintState can
    // remove DCs that were not released.
    paint.dcs[hwnd].push_back(handle);
    return handle;
}

}  // namespace

void InvalidateWhole(HWND hwnd) { Invalidate(hwnd, nullptr, true); }

// The entries are taken out under the lock, while the handles and the surface file are dealt with
// after it is released. Surfaces are keyed by top-level window, so a child loses just its region
// and its DCs.
void ForgetPaintState(HWND hwnd) {
    std::vector<HDC> dcs;
    std::shared_ptr<CWindowSurface> surface;
    {
        Paint& paint = Painting();
        std::lock_guard lock(paint.mutex);
        paint.states.erase(hwnd);
        if (auto it = paint.dcs.find(hwnd); it != paint.dcs.end()) {
            dcs = std::move(it->second);
            paint.dcs.erase(it);
        }
        if (auto it = paint.surfaces.find(hwnd); it != paint.surfaces.end()) {
            surface = std::move(it->second);
            paint.surfaces.erase(it);
        }
    }
    for (HDC dc : dcs) RemoveHandle(dc);
    if (surface) surface->Remove();
}

bool DefaultPaint(HWND hwnd, UINT message, WPARAM wParam, LRESULT* result) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        *result = 0;
        return true;
    }
    if (message != WM_ERASEBKGND) return false;
    HBRUSH background = nullptr;
    {
        auto& table = CWindowTable::Instance();
        std::lock_guard lock(table.Mutex());
        // The brush is copied out so that FillRect runs without the table's lock.
        if (CWindowObject* window = table.Find(hwnd)) background = window->windowClass->wc.hbrBackground;
    }
    *result = 0;
    // Without a class brush the result stays 0, which BeginPaint reports to the painter as fErase.
    if (background) {
        RECT client;
        GetClientRect(hwnd, &client);
        *result = FillRect(reinterpret_cast<HDC>(wParam), &client, background) ? 1 : 0;
    }
    return true;
}

}  // namespace zep::ui

using namespace zep::ui;

extern "C" HDC GetDC(HWND hwnd) {
    if (hwnd) return MakeWindowDC(hwnd, nullptr);
    // The screen's DC measures text and answers the screen's capabilities; what is drawn on it
    // is clipped away, as the screen belongs to the windows.
    auto dc = std::make_shared<zep::gdi::CDeviceContext>();
    // view needs memory to point at; keepAlive owns this one pixel, so it lives as long as the DC.
    auto scratch = std::make_shared<std::uint32_t>(0xFFFFFFFFu);
    dc->memory = false;
    dc->view = {scratch.get(), 1, 1};
    dc->keepAlive = scratch;
    if (!zep::gdi::SelectDefaults(*dc)) return nullptr;
    HDC handle = static_cast<HDC>(zep::InsertHandle(std::move(dc)));
    Paint& paint = Painting();
    std::lock_guard lock(paint.mutex);
    // Filed under the null window, where ReleaseDC(nullptr, dc) looks for it.
    paint.dcs[nullptr].push_back(handle);
    return handle;
}

extern "C" int ReleaseDC(HWND hwnd, HDC dc) {
    Paint& paint = Painting();
    {
        std::lock_guard lock(paint.mutex);
        auto it = paint.dcs.find(hwnd);
        // The DC must have been made for this very window. A wrong window or a second release
        // answers 0 and leaves the handle table alone.
        if (it == paint.dcs.end() || std::find(it->second.begin(), it->second.end(), dc) == it->second.end()) return 0;
        std::erase(it->second, dc);
        if (it->second.empty()) paint.dcs.erase(it);
    }
    zep::RemoveHandle(dc);
    return 1;
}

extern "C" HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PaintState state;
    {
        Paint& paint = Painting();
        std::lock_guard lock(paint.mutex);
        if (auto it = paint.states.find(hwnd); it != paint.states.end()) {
            state = it->second;
            // The region is taken out before any painting, so an invalidation made while the
            // window paints starts a new region and posts a new WM_PAINT instead of being lost.
            paint.states.erase(it);
        }
    }
    // The paint may cover children that painted before it (their WM_PAINT came first): they
    // paint again after it, erasing where it erases. One still waiting merely grows its region.
    if (!Empty(state.update)) InvalidateChildren(hwnd, state.update, state.erase);
    // With nothing pending the limit is empty, and so is the clip: the caller gets a valid DC on
    // which drawing has no effect.
    HDC dc = MakeWindowDC(hwnd, &state.update);
    if (!dc) return nullptr;
    *ps = {};
    ps->hdc = dc;
    ps->rcPaint = state.update;
    // fErase: the background is still to be erased by the window itself.
    ps->fErase = FALSE;
    // The DC is already clipped to the region, so the background is erased there and nowhere else.
    if (state.erase && !Empty(state.update))
        ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

extern "C" BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    // The region was already taken by BeginPaint, so just the DC is left to free. hwnd has to be
    // the window given to BeginPaint, or ReleaseDC will not find it.
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

extern "C" BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    return Invalidate(hwnd, rect, erase != FALSE) ? TRUE : FALSE;
}

extern "C" BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    if (!CWindowTable::Instance().Get(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Paint& paint = Painting();
    std::lock_guard lock(paint.mutex);
    // Erasing the entry drops its erase flag too. The regions of child windows are separate and
    // stay pending.
    auto it = paint.states.find(hwnd);
    if (it == paint.states.end()) return TRUE;
    // One rectangle: validating part of it keeps the whole until all of it is validated.
    if (!rect || (rect->left <= it->second.update.left && rect->top <= it->second.update.top &&
                  rect->right >= it->second.update.right && rect->bottom >= it->second.update.bottom))
        paint.states.erase(it);
    return TRUE;
}

// Only looks: the region stays pending. The unnamed erase argument has no effect; erasing is left
// to BeginPaint. rect may be null when just the answer matters.
extern "C" BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
    if (!CWindowTable::Instance().Get(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Paint& paint = Painting();
    std::lock_guard lock(paint.mutex);
    auto it = paint.states.find(hwnd);
    RECT update = it == paint.states.end() ? RECT{0, 0, 0, 0} : it->second.update;
    if (rect) *rect = update;
    return Empty(update) ? FALSE : TRUE;
}

extern "C" BOOL UpdateWindow(HWND hwnd) {
    RECT update;
    if (!CWindowTable::Instance().Get(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Sent rather than posted, so the window has painted before this returns. The parent goes
    // first because its BeginPaint invalidates the children it covers, and the loop below then
    // paints those as well.
    if (GetUpdateRect(hwnd, &update, FALSE)) SendMessageW(hwnd, WM_PAINT, 0, 0);
    for (HWND child : Children(hwnd)) UpdateWindow(child);
    return TRUE;
}
