// Our own declarations of the PDFium C interface that the engine calls, and the process-wide
// function table filled once when the library is bound. Only the engine thread calls through it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::pdf {

// Opaque handles.
struct Document_;
struct Page_;
struct Bitmap_;
struct PageObject_;
struct TextPage_;
struct Font_;
struct Annotation_;
struct FormHandle_;
struct Bookmark_;
struct Dest_;
struct Action_;
struct SearchHandle_;
struct PathSegment_;
struct PageObjectMark_;
struct Link_;
struct ClipPath_;
struct Attachment_;
struct GlyphPath_;
using FPDF_DOCUMENT = Document_ *;
using FPDF_PAGE = Page_ *;
using FPDF_BITMAP = Bitmap_ *;
using FPDF_PAGEOBJECT = PageObject_ *;
using FPDF_TEXTPAGE = TextPage_ *;
using FPDF_FONT = Font_ *;
using FPDF_ANNOTATION = Annotation_ *;
using FPDF_FORMHANDLE = FormHandle_ *;
using FPDF_BOOKMARK = Bookmark_ *;
using FPDF_DEST = Dest_ *;
using FPDF_ACTION = Action_ *;
using FPDF_SCHHANDLE = SearchHandle_ *;
using FPDF_PATHSEGMENT = PathSegment_ *;
using FPDF_PAGEOBJECTMARK = PageObjectMark_ *;
using FPDF_LINK = Link_ *;
using FPDF_CLIPPATH = ClipPath_ *;
using FPDF_GLYPHPATH = GlyphPath_ *;

using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_BYTESTRING = const char *;
using FPDF_WCHAR = unsigned short;
using FPDF_WIDESTRING = const FPDF_WCHAR *;
using FPDF_ANNOTATION_SUBTYPE = int;

struct FS_RECTF {
    float left, top, right, bottom;
};
struct FS_MATRIX {
    float a, b, c, d, e, f;
};
struct FS_QUADPOINTSF {
    float x1, y1, x2, y2, x3, y3, x4, y4;
};
struct FS_POINTF {
    float x, y;
};
struct FS_SIZEF {
    float width, height;
};

// Read access for documents loaded from a file.
struct FPDF_FILEACCESS {
    unsigned long m_FileLen;
    int (*m_GetBlock)(void *param, unsigned long position, unsigned char *buf, unsigned long size);
    void *m_Param;
};

// Sink for saving.
struct FPDF_FILEWRITE {
    int version;
    int (*WriteBlock)(FPDF_FILEWRITE *self, const void *data, unsigned long size);
};

// The form-fill environment block: a version number followed by callbacks. We register none, so
// we only need a zeroed block at least as large as the library's record; this one is larger.
struct FPDF_FORMFILLINFO {
    int version;
    void *callbacks[64];
};

// Constants we use.
inline constexpr int FPDF_ERR_SUCCESS = 0;
inline constexpr int FPDF_ERR_UNKNOWN = 1;
inline constexpr int FPDF_ERR_FILE = 2;
inline constexpr int FPDF_ERR_FORMAT = 3;
inline constexpr int FPDF_ERR_PASSWORD = 4;
inline constexpr int FPDF_ERR_SECURITY = 5;
inline constexpr int FPDF_ERR_PAGE = 6;
inline constexpr int FPDFBitmap_Unknown = 0;
inline constexpr int FPDFBitmap_Gray = 1;
inline constexpr int FPDFBitmap_BGR = 2;
inline constexpr int FPDFBitmap_BGRx = 3;
inline constexpr int FPDFBitmap_BGRA = 4;
inline constexpr int FPDF_ANNOT = 0x01;
inline constexpr int FPDF_REVERSE_BYTE_ORDER = 0x10;
inline constexpr int FORMTYPE_NONE = 0;
inline constexpr int FORMTYPE_XFA_FULL = 2;
inline constexpr int FORMTYPE_XFA_FOREGROUND = 3;

// Every function of the table: X(name, return type, parameter list). One list per concern; each
// is resolved at bind time, and a library that lacks any of them is refused.
#include "pdfium/pdfium_core.inc"
#include "pdfium/pdfium_edit.inc"
#include "pdfium/pdfium_query.inc"
#include "pdfium/pdfium_render.inc"

#define LUMORA_PDFIUM_ALL(X)                                                                       \
    LUMORA_PDFIUM_CORE(X)                                                                          \
    LUMORA_PDFIUM_RENDER(X)                                                                        \
    LUMORA_PDFIUM_QUERY(X)                                                                         \
    LUMORA_PDFIUM_EDIT(X)

struct Api {
#define LUMORA_PDFIUM_FIELD(name, ret, params) ret(*name) params = nullptr;
    LUMORA_PDFIUM_ALL(LUMORA_PDFIUM_FIELD)
#undef LUMORA_PDFIUM_FIELD
    void *module = nullptr;
};

// The installed table. Only valid after a successful bind, and only on the engine thread.
const Api &api();
bool api_installed();

} // namespace engine::pdf
