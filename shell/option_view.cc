// The View page with its View - Advanced dialog, and the Font Setting
// dialog that View - Advanced opens.
#include <array>

#include "device/device.h"
#include "device/framework/controls.h"
#include "device/system.h"
#include "device/ui/gdi.h"
#include "device/ui/ui.h"
#include "shell/option_controls.h"
#include "shell/option_sheet.h"
#include "shell/preferences.h"

using namespace options;

namespace {

// Row order must match kZoomTexts, because the list's row number is turned into a percentage
// through this table. Row 3 shows "50%" and yields 50.
constexpr std::array<int32_t, 5> kZoomSteps = {125, 100, 75, 50, 25};
constexpr int kZoomDefaultIndex = 1;

struct CanvasSize {
  int32_t width, height;
};
// Parallel to kCanvasTexts, row for row. The pair -1, -1 stands behind "Disable" and is the value
// the store uses for no virtual canvas.
constexpr std::array<CanvasSize, 5> kCanvasSizes = {
    {{-1, -1}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}}};
constexpr int kCanvasDefaultIndex = 2;

// The row number is stored as the browsing mode itself, with no table in between, so reordering
// these texts would change the meaning of values already saved. The display modes and base
// languages below work the same way.
constexpr const char16_t* kBrowsingModes[] = {u"Full Browsing", u"Text Browsing",
                                              u"Simple Browsing", u"Rapid-Render"};
constexpr const char16_t* kDisplayModes[] = {u"Normal", u"Just-Fit Rendering",
                                             u"Smart-Fit Rendering"};
constexpr const char16_t* kZoomTexts[] = {u"125%", u"100%", u"75%", u"50%", u"25%"};
constexpr const char16_t* kCanvasTexts[] = {u"Disable", u"640x480", u"800x600", u"1024x768",
                                            u"1280x1024"};
constexpr const char16_t* kTextSizes[] = {u"Largest", u"Large", u"Medium", u"Small",
                                          u"Smallest"};
constexpr const char16_t* kBaseLanguages[] = {
    u"Western",          u"Japanese", u"Korean", u"Simplified Chinese", u"Traditional Chinese",
    u"Baltic",           u"Central European",    u"Cyrillic",           u"Greek",
    u"North European",   u"South European",      u"Thai",               u"Turkish",
    u"Arabic",           u"Hebrew"};
constexpr const char16_t* kDecodeRanges[] = {u"All", u"Viewport with margin", u"Viewport only",
                                             u"None"};
constexpr int kActiveDecodeRanges = 3;  // the active window always keeps something


// Appends the first count texts in array order, so row i shows texts[i]. It does not empty the
// list first. Passing a smaller count hides entries at the end.
template <size_t N>
void Fill(CWnd* dialog, int id, const char16_t* const (&texts)[N], size_t count = N) {
  for (size_t i = 0; i < count; ++i) ListAdd(dialog, id, texts[i]);
}

}  // namespace

// A percentage without a row of its own falls back to the 100% row. A stored 90 therefore shows as
// 100%, and pressing OK on the page then stores 100.
int Shell_ZoomListIndex(int32_t percent) {
  for (size_t i = 0; i < kZoomSteps.size(); ++i)
    if (kZoomSteps[i] == percent) return int(i);
  return kZoomDefaultIndex;
}

int32_t Shell_ZoomFromListIndex(int index) {
  // The negative test comes first because the cast would turn -1, a list without a selection, into
  // a huge unsigned number. Both cases give 100.
  if (index < 0 || size_t(index) >= kZoomSteps.size()) return kZoomSteps[kZoomDefaultIndex];
  return kZoomSteps[size_t(index)];
}

// Width and height must both match one row. A stored 640 by 500 matches none and gives row 2,
// 800x600, which OK would then save.
int Shell_CanvasListIndex(int32_t width, int32_t height) {
  for (size_t i = 0; i < kCanvasSizes.size(); ++i)
    if (kCanvasSizes[i].width == width && kCanvasSizes[i].height == height) return int(i);
  return kCanvasDefaultIndex;
}

void Shell_CanvasFromListIndex(int index, int32_t* width, int32_t* height) {
  if (index < 0 || size_t(index) >= kCanvasSizes.size()) index = kCanvasDefaultIndex;
  *width = kCanvasSizes[size_t(index)].width;
  *height = kCanvasSizes[size_t(index)].height;
}

// ---- View ----

IMPLEMENT_DYNCREATE(CBrowserOptionView, CBrowserOptionPage)

BEGIN_MESSAGE_MAP(CBrowserOptionView, CBrowserOptionPage)
ON_BN_CLICKED(IDC_SHOW_IMAGES, OnImagesClicked)
ON_BN_CLICKED(IDC_VIEW_ADVANCED, OnAdvanced)
END_MESSAGE_MAP()

// Japanese users get the template with the "Kinsoku" box.
CBrowserOptionView::CBrowserOptionView()
    : CBrowserOptionPage(Shell_UserIsJapanese() ? IDD_OPTION_VIEW_JAPANESE : IDD_OPTION_VIEW) {}

// Each list is filled before its row is selected, since a selection needs the rows to exist. The
// images box must be set before OnImagesClicked runs at the end, because that handler reads it to
// decide the state of the animations box.
BOOL CBrowserOptionView::OnInitDialog() {
  CBrowserOptionPage::OnInitDialog();
  Fill(this, IDC_BROWSING_MODE, kBrowsingModes);
  ListSelect(this, IDC_BROWSING_MODE, Shell_GetBrowsingMode());
  Fill(this, IDC_DISPLAY_MODE, kDisplayModes);
  ListSelect(this, IDC_DISPLAY_MODE, Shell_GetDisplayMode());
  Fill(this, IDC_ZOOM, kZoomTexts);
  ListSelect(this, IDC_ZOOM, Shell_ZoomListIndex(Shell_GetZoomPercentage()));
  Fill(this, IDC_VIRTUAL_CANVAS, kCanvasTexts);
  ListSelect(this, IDC_VIRTUAL_CANVAS,
             Shell_CanvasListIndex(Shell_GetVirtualSizeWidth(), Shell_GetVirtualSizeHeight()));
  Fill(this, IDC_TEXT_SIZE, kTextSizes);
  ListSelect(this, IDC_TEXT_SIZE, Shell_GetFontIndex());
  Check(this, IDC_SHOW_IMAGES, Shell_GetDisplayImage());
  Check(this, IDC_SHOW_TABLES, Shell_GetDisplayTable());
  // The box says scripts run while the setting says they are inhibited, so the value is inverted
  // here and inverted back in OnOK.
  Check(this, IDC_JAVASCRIPT, Shell_GetScriptInhibit() ? 0 : 1);
  Check(this, IDC_USE_CSS, Shell_GetUseCss());
  Check(this, IDC_WORD_WRAP, Shell_GetWordWrap());
  // The box exists in just one of the two templates, so its presence is tested before use.
  if (GetDlgItem(IDC_KINSOKU)) Check(this, IDC_KINSOKU, Shell_GetKinsoku());
  OnImagesClicked();
  return TRUE;
}

void CBrowserOptionView::OnImagesClicked() {
  // The box shows the stored setting whenever it comes back, not the tick
  // it had before it was greyed.
  const bool images = Checked(this, IDC_SHOW_IMAGES) != 0;
  Enable(this, IDC_ANIMATIONS, images);
  Check(this, IDC_ANIMATIONS, images ? Shell_GetAnimateImage() : 0);
}

// The dialog stores its own settings when it is closed with OK, independently of this page's OnOK.
// It receives the address of m_advancedChanged, hands it on to the font dialog, and either of them
// may set it to 1; neither resets it to 0.
void CBrowserOptionView::OnAdvanced() {
  CViewAdvancedDialog advanced(&m_advancedChanged, this);
  advanced.DoModal();
}

// Copies the controls back to the settings before the base class finishes the OK. A negative
// choice leaves browsing mode, display mode and text size as stored, whereas canvas and zoom go
// through the conversion functions and are stored as 800x600 and 100 when nothing is selected.
void CBrowserOptionView::OnOK() {
  const int mode = ListChoice(this, IDC_BROWSING_MODE);
  if (mode >= 0) Shell_SetBrowsingMode(mode);
  int32_t width = 0, height = 0;
  Shell_CanvasFromListIndex(ListChoice(this, IDC_VIRTUAL_CANVAS), &width, &height);
  Shell_SetVirtualSizeWidth(width);
  Shell_SetVirtualSizeHeight(height);
  const int display = ListChoice(this, IDC_DISPLAY_MODE);
  if (display >= 0) Shell_SetDisplayMode(display);
  Shell_SetZoomPercentage(Shell_ZoomFromListIndex(ListChoice(this, IDC_ZOOM)));
  const int text_size = ListChoice(this, IDC_TEXT_SIZE);
  if (text_size >= 0) Shell_SetFontIndex(text_size);
  Shell_SetDisplayImage(Checked(this, IDC_SHOW_IMAGES));
  // With the images off the greyed box is unchecked, and stored so.
  Shell_SetAnimateImage(Checked(this, IDC_ANIMATIONS));
  Shell_SetDisplayTable(Checked(this, IDC_SHOW_TABLES));
  Shell_SetScriptInhibit(Checked(this, IDC_JAVASCRIPT) ? 0 : 1);
  Shell_SetUseCss(Checked(this, IDC_USE_CSS));
  Shell_SetWordWrap(Checked(this, IDC_WORD_WRAP));
  // Without the Japanese template there is no box to read, and the setting is stored as 0.
  Shell_SetKinsoku(Shell_UserIsJapanese() && GetDlgItem(IDC_KINSOKU) ? Checked(this, IDC_KINSOKU) : 0);
  CBrowserOptionPage::OnOK();
}

// ---- View - Advanced ----

BEGIN_MESSAGE_MAP(CViewAdvancedDialog, COptionSubDialog)
ON_BN_CLICKED(IDC_FONT_CHANGE, OnChangeFont)
END_MESSAGE_MAP()

CViewAdvancedDialog::CViewAdvancedDialog(int32_t* changed, CWnd* parent)
    : COptionSubDialog(IDD_VIEW_ADVANCED, parent),
      changed_(changed),
      base_language_(Shell_GetArchiveLangSet()) {}

BOOL CViewAdvancedDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  SetDlgItemText(IDC_FONT_FACE, Shell_GetFontFace());
  Fill(this, IDC_BASE_LANGUAGE, kBaseLanguages);
  ListSelect(this, IDC_BASE_LANGUAGE, base_language_);
  int32_t active = 0, inactive = 0;
  Shell_GetDecodeRegionModes(&active, &inactive);
  // Passes a count of 3, so the active window's list ends at "Viewport only" and leaves out
  // "None". The rows it does have keep the same numbers as in the inactive list.
  Fill(this, IDC_DECODE_ACTIVE, kDecodeRanges, kActiveDecodeRanges);
  ListSelect(this, IDC_DECODE_ACTIVE, active);
  Fill(this, IDC_DECODE_INACTIVE, kDecodeRanges);
  ListSelect(this, IDC_DECODE_INACTIVE, inactive);
  CreateMenuBar();
  return TRUE;
}

// The font dialog saves on its own OK, so a new font stays in force even if this dialog is then
// cancelled. The label is read back from the settings afterwards, which shows the right face
// whichever way the font dialog closed.
void CViewAdvancedDialog::OnChangeFont() {
  CFontSettingDialog fonts(changed_, this);
  fonts.DoModal();
  SetDlgItemText(IDC_FONT_FACE, Shell_GetFontFace());
}

void CViewAdvancedDialog::OnOK() {
  const int language = ListChoice(this, IDC_BASE_LANGUAGE);
  // base_language_ holds the setting as it was when the dialog was constructed, so an untouched
  // list neither writes the setting nor raises the changed flag.
  if (language != base_language_) {
    Shell_SetArchiveLangSet(language);
    if (changed_) *changed_ = 1;
  }
  const int active = ListChoice(this, IDC_DECODE_ACTIVE);
  const int inactive = ListChoice(this, IDC_DECODE_INACTIVE);
  // The two modes are stored together by one call, so both lists need a selection. A change here
  // does not raise the changed flag.
  if (active >= 0 && inactive >= 0) Shell_SetDecodeRegionModes(active, inactive);
  Close(IDOK);
}

// ---- Font Setting ----

namespace {

constexpr int32_t kMaxFonts = 50;
constexpr int32_t kNarrowScreen = 480;
constexpr const char16_t* kJapaneseFaces[] = {u"ＭＳ Ｐゴシック", u"ＭＳ ゴシック",
                                              u"MS UI Gothic"};

// Exact comparison with the three names. The result picks the preview's height, character set and
// sample text.
bool IsJapaneseFace(const CString& face) {
  for (const char16_t* name : kJapaneseFaces)
    if (face == name) return true;
  return false;
}

// A text shorter than the prefix does not match, and an empty prefix matches any text.
bool BeginsWith(const CString& text, const CString& prefix) {
  return text.Str().compare(0, prefix.Str().size(), prefix.Str()) == 0;
}

CString EntryText(const CWnd* dialog, int id, int index) {
  CString text;
  // The length excludes the terminating null, hence the extra character in the buffer: "Tahoma"
  // gives 6 and needs 7. A bad index gives a negative length and so an empty string.
  const int length = int(Send(dialog, id, CB_GETLBTEXTLEN, WPARAM(index)));
  if (length < 0) return text;
  Send(dialog, id, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
  text.ReleaseBuffer();
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CFontSettingDialog, COptionSubDialog)
ON_CBN_SELCHANGE(IDC_FONT_LIST, OnListChanged)
ON_CBN_CLOSEUP(IDC_FONT_LIST, OnListChanged)
ON_BN_CLICKED(IDC_PROPORTIONAL, OnProportionalClicked)
ON_BN_CLICKED(IDC_CLEARTYPE, OnClearTypeClicked)
END_MESSAGE_MAP()

CFontSettingDialog::CFontSettingDialog(int32_t* changed, CWnd* parent)
    : COptionSubDialog(IDD_FONT_SETTING, parent), changed_(changed) {}

// The dialog owns the preview font. RefreshPreview frees each one it replaces, which leaves the
// last one to be freed here.
CFontSettingDialog::~CFontSettingDialog() {
  if (m_hWnd) DestroyWindow();  // the preview lets go of the font first
  if (preview_font_) DeleteObject(preview_font_);
}

// The proportional setting must be loaded before FillFontList, because OnFamily filters by it, and
// the list must be full before RefreshPreview searches it. The copies taken at opening are what
// OnOK compares against.
BOOL CFontSettingDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  m_face = face_at_open_ = Shell_GetFontFace();
  m_proportional = proportional_at_open_ = Shell_GetProportionalFont();
  m_clearType = clear_type_at_open_ = Shell_GetClearTypeFont();
  Check(this, IDC_PROPORTIONAL, m_proportional);
  Check(this, IDC_CLEARTYPE, m_clearType);
  FillFontList();
  RefreshPreview();
  CreateMenuBar();
  return TRUE;
}

// Enumeration callback: returning 1 continues and 0 stops. It is static, so the dialog arrives
// through the context value.
int CFontSettingDialog::OnFamily(const ENUMLOGFONTW* font, const NEWTEXTMETRICW*, uint32_t,
                                 LPARAM context) {
  auto* self = reinterpret_cast<CFontSettingDialog*>(context);
  // The platform reports a family once per character set it covers, one
  // after the other: a family is one entry.
  const CString name(font->elfLogFont.lfFaceName);
  if (name == self->last_family_) return 1;
  self->last_family_ = name;
  // The limit counts families added to the list, not families seen. Once 50 are in, the next new
  // family ends the enumeration.
  if (self->m_fontCount >= kMaxFonts) return 0;
  // The low two bits hold the pitch and the rest the font family, so they are masked off before
  // comparing.
  const uint8_t pitch = font->elfLogFont.lfPitchAndFamily & 3;
  const bool wanted = (self->m_proportional == 1 && pitch == VARIABLE_PITCH) ||
                      (self->m_proportional == 0 && pitch == FIXED_PITCH);
  if (wanted) {
    ListAdd(self, IDC_FONT_LIST, name);
    ++self->m_fontCount;
  }
  return 1;
}

// The count and the last family name are reset with the list; left over from an earlier run, they
// would cut the new one short or skip its first family. Refilling drops the selection, so callers
// go on to RefreshPreview.
void CFontSettingDialog::FillFontList() {
  Send(this, IDC_FONT_LIST, CB_RESETCONTENT);
  m_fontCount = 0;
  last_family_ = CString();
  EnumFontFamiliesW(nullptr, nullptr, OnFamily, reinterpret_cast<LPARAM>(this));
}

void CFontSettingDialog::RefreshPreview() {
  const int count = int(Send(this, IDC_FONT_LIST, CB_GETCOUNT));
  int chosen = -1;
  for (int k = 0; k < count && chosen < 0; ++k) {
    // With three entries the order is 1, 2, 0. An empty list never enters the loop, so there is no
    // division by zero. The match is by prefix and m_face takes the entry's full text: a stored
    // "Courier" can become "Courier New".
    const int i = (k + 1) % count;  // from the second entry, then the first
    const CString text = EntryText(this, IDC_FONT_LIST, i);
    if (BeginsWith(text, m_face)) {
      chosen = i;
      m_face = text;
    }
  }
  // No entry matches, so the first one is taken and m_face follows it. With an empty list m_face
  // keeps its value.
  if (chosen < 0) {
    ListSelect(this, IDC_FONT_LIST, 0);
    if (count > 0) m_face = EntryText(this, IDC_FONT_LIST, 0);
  } else {
    ListSelect(this, IDC_FONT_LIST, chosen);
  }

  const bool narrow = GetSystemMetrics(SM_CXSCREEN) < kNarrowScreen;
  const bool japanese = IsJapaneseFace(m_face);
  LOGFONTW description = {};
  // A negative height asks for character height rather than cell height. A 320-pixel-wide screen
  // gives -18 for a Japanese face and -22 otherwise; at 480 pixels the larger sizes apply.
  description.lfHeight = -(japanese ? (narrow ? 18 : 36) : (narrow ? 22 : 44));
  description.lfWeight = FW_NORMAL;
  description.lfCharSet = japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  description.lfQuality = m_clearType ? CLEARTYPE_COMPAT_QUALITY : DEFAULT_QUALITY;
  // The name field holds LF_FACESIZE characters including the null. Cutting to one less leaves the
  // last one zero from the initialisation, which terminates the name.
  const std::u16string face = m_face.Str().substr(0, LF_FACESIZE - 1);
  face.copy(description.lfFaceName, face.size());
  HFONT font = CreateFontIndirectW(&description);
  const char16_t* sample = japanese
                               ? u"ABCDEFGHIJ\r\n0123456789\r\nあいうえお\r\nアイウエオ"
                               : u"ABCDEFGHIJ\r\n0123456789";
  if (CWnd* preview = GetDlgItem(IDC_FONT_PREVIEW)) {
    preview->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    preview->SetWindowText(sample);
    preview->EnableWindow(FALSE);
  }
  // The old font is deleted after the preview has been given the new one, since a control keeps
  // using the handle it was last sent.
  if (preview_font_) DeleteObject(preview_font_);
  preview_font_ = font;
}

// Runs on a selection change and again when the list closes. Without a selection m_face is kept,
// and RefreshPreview selects its entry again.
void CFontSettingDialog::OnListChanged() {
  const int chosen = ListChoice(this, IDC_FONT_LIST);
  if (chosen >= 0) m_face = EntryText(this, IDC_FONT_LIST, chosen);
  RefreshPreview();
}

// The box decides which pitch is listed, so the list is rebuilt. If no entry matches the current
// face any more, RefreshPreview replaces it with the first entry.
void CFontSettingDialog::OnProportionalClicked() {
  m_proportional = Checked(this, IDC_PROPORTIONAL);
  FillFontList();
  RefreshPreview();
}

void CFontSettingDialog::OnClearTypeClicked() {
  m_clearType = Checked(this, IDC_CLEARTYPE);
  FillFontList();
  RefreshPreview();
}

void CFontSettingDialog::OnOK() {
  Shell_SetFontFace(m_face);
  Shell_SetProportionalFont(m_proportional);
  Shell_SetClearTypeFont(m_clearType);
  // RefreshPreview can alter m_face while the dialog opens, when the stored face is missing or was
  // just a prefix. OK then counts as a change although the user touched nothing.
  if (changed_ && (m_face != face_at_open_ || m_proportional != proportional_at_open_ ||
                   m_clearType != clear_type_at_open_))
    *changed_ = 1;
  Close(IDOK);
}
