// Image lists: icons scaled to the list's size, strips of bitmaps cut into images with a mask or a
// key colour, drawn blended into a DC; bad handles and indexes refused.
#include "zep/commctrl.h"

#include <gtest/gtest.h>

#include "ui_test_canvas.h"
#include "zep/testing/temp_device.h"
#include "zep/winerror.h"

namespace {

using zep::testing::CCanvas;

class ImageListTest : public ::testing::Test {
protected:
    zep::testing::TempDevice device_;
};

TEST_F(ImageListTest, IconsAreScaledToTheListsSizeAndDrawnWithTheirAlpha) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    HICON page = LoadIconW(nullptr, MAKEINTRESOURCEW(2));
    HICON disc = LoadIconW(nullptr, MAKEINTRESOURCEW(3));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ImageList_AddIcon(list, page), 0);
    EXPECT_EQ(ImageList_AddIcon(list, disc), 1);
    // Grows past its initial size.
    EXPECT_EQ(ImageList_AddIcon(list, page), 2);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 2, disc), 2);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 7, disc), -1);

    CCanvas canvas(40, 20);
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.Dc(), 2, 2, ILD_NORMAL));
    ASSERT_TRUE(ImageList_Draw(list, 1, canvas.Dc(), 20, 2, ILD_TRANSPARENT));
    // The page at half size: its one-pixel border (x 6 of 32) averaged with the white beside it
    // into grey at x 3 of 16, white inside.
    EXPECT_EQ(GetPixel(canvas.Dc(), 2 + 3, 2 + 8), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(canvas.Dc(), 2 + 6, 2 + 11), RGB(255, 255, 255));
    // Transparent around it: the canvas shows.
    EXPECT_EQ(GetPixel(canvas.Dc(), 2 + 0, 2 + 0), RGB(255, 255, 255));
    // The disc: opaque green in the middle, untouched in the corner.
    EXPECT_EQ(GetPixel(canvas.Dc(), 20 + 8, 2 + 8), RGB(0, 160, 60));
    EXPECT_EQ(GetPixel(canvas.Dc(), 20, 2), RGB(255, 255, 255));
    // Selected images are tinted with the highlight colour.
    ASSERT_TRUE(ImageList_Draw(list, 1, canvas.Dc(), 20, 2, ILD_SELECTED));
    EXPECT_NE(GetPixel(canvas.Dc(), 20 + 8, 2 + 8), RGB(0, 160, 60));

    EXPECT_FALSE(ImageList_Draw(list, 3, canvas.Dc(), 0, 0, ILD_NORMAL));
    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    EXPECT_TRUE(ImageList_RemoveAll(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ImageList_AddIcon(list, page), -1);
}

TEST_F(ImageListTest, StripsAreCutIntoImagesByKeyColourOrMask) {
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 4);
    HBITMAP strip = LoadBitmapW(nullptr, MAKEINTRESOURCEW(4));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    // Without a mask every pixel shows.
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 3);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);

    CCanvas canvas(40, 20);
    ImageList_Draw(list, 2, canvas.Dc(), 0, 0, ILD_NORMAL);
    EXPECT_EQ(GetPixel(canvas.Dc(), 8, 8), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(canvas.Dc(), 1, 1), RGB(255, 255, 255));  // the key colour stays out
    ImageList_Draw(list, 3, canvas.Dc(), 20, 0, ILD_NORMAL);
    EXPECT_EQ(GetPixel(canvas.Dc(), 21, 1), RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(canvas.Dc(), 28, 8), RGB(255, 0, 0));

    // Without ILC_MASK the key colour is kept.
    HIMAGELIST unmasked = ImageList_Create(16, 16, ILC_COLOR24, 3, 3);
    EXPECT_EQ(ImageList_AddMasked(unmasked, strip, RGB(255, 0, 255)), 0);
    ImageList_Draw(unmasked, 0, canvas.Dc(), 0, 0, ILD_NORMAL);
    EXPECT_EQ(GetPixel(canvas.Dc(), 1, 1), RGB(255, 0, 255));
    ImageList_Destroy(unmasked);

    // A bitmap narrower than one image adds nothing.
    HIMAGELIST wide = ImageList_Create(64, 16, ILC_COLOR24, 1, 1);
    EXPECT_EQ(ImageList_Add(wide, strip, nullptr), -1);
    EXPECT_EQ(ImageList_GetImageCount(wide), 0);
    DeleteObject(strip);
    ImageList_Destroy(wide);
    ImageList_Destroy(list);

    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR, 1, 1), nullptr);
    EXPECT_EQ(ImageList_GetImageCount(nullptr), 0);
}

}  // namespace
