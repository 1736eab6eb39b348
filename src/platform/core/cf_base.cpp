// CoreFoundation stand-in: reference counting, type ids, equality, hashing, descriptions, and the UTF-8,
// UTF-16 and Mac Roman text helpers the CF modules share.
#include "platform/core/cf_base.h"

#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"

#include <cstdio>
#include <limits>

// Distinct addresses so that kCFAllocatorNull can be told apart; nothing is ever read through them.
struct PL_CFAllocator {
  int id;
};

// The single null object is marked constant, so CFRetain and CFRelease never touch its count and
// it is never deleted, which its static instance requires.
struct PL_CFNull : PL_CFObject {
  PL_CFNull() : PL_CFObject(kPL_CFTypeIDNull) { constant = true; }
  std::u16string Describe() const override { return u"<null>"; }
  CFHashCode Hash() const override { return 0x6e756c6cu; }
};

namespace {
// Three objects give kCFAllocatorSystemDefault, Malloc and Null distinct non-null addresses; only
// their pointer identity matters.
const PL_CFAllocator kSystemAllocator{1};
const PL_CFAllocator kMallocAllocator{2};
const PL_CFAllocator kNullAllocator{3};

constexpr UniChar kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Unlisted ids fall back to CFType, including the 0 that CFGetTypeID returns for NULL; Describe
// and CFCopyTypeIDDescription both use this.
const char16_t *TypeName(CFTypeID id) {
  switch (id) {
    case kPL_CFTypeIDString: return u"CFString";
    case kPL_CFTypeIDNumber: return u"CFNumber";
    case kPL_CFTypeIDBoolean: return u"CFBoolean";
    case kPL_CFTypeIDArray: return u"CFArray";
    case kPL_CFTypeIDDictionary: return u"CFDictionary";
    case kPL_CFTypeIDData: return u"CFData";
    case kPL_CFTypeIDDate: return u"CFDate";
    case kPL_CFTypeIDURL: return u"CFURL";
    case kPL_CFTypeIDError: return u"CFError";
    case kPL_CFTypeIDBundle: return u"CFBundle";
    case kPL_CFTypeIDTimeZone: return u"CFTimeZone";
    case kPL_CFTypeIDLocale: return u"CFLocale";
    case kPL_CFTypeIDDateFormatter: return u"CFDateFormatter";
    case kPL_CFTypeIDNull: return u"CFNull";
    default: return u"CFType";
  }
}

}  // namespace

// Default is the null pointer, so passing NULL as an allocator means the same as passing the
// default.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &kSystemAllocator;
const CFAllocatorRef kCFAllocatorMalloc = &kMallocAllocator;
const CFAllocatorRef kCFAllocatorNull = &kNullAllocator;

static PL_CFNull gNull;
const CFNullRef kCFNull = &gNull;
CFTypeID CFNullGetTypeID() { return kPL_CFTypeIDNull; }

// Builds "<", the type name, then " %p>" formatted into a 64-byte buffer and widened byte by byte;
// PL_CFNull overrides it.
std::u16string PL_CFObject::Describe() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, " %p>", static_cast<const void *>(this));
  // Appended piece by piece: GCC 12 at -O3 takes the temporaries of a + chain for overlapping copies
  // (-Wrestrict), a false report.
  std::u16string text(u"<");
  text += TypeName(typeID);
  text += PL_ASCIIToUTF16(buf);
  return text;
}

// The increment is relaxed because taking a reference orders nothing else; constants are skipped,
// so their count never changes.
CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf == nullptr) return nullptr;
  PL_CFObject *obj = PL_CFMutableObjectOf(cf);
  if (!obj->constant) obj->retainCount.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf == nullptr) return;
  PL_CFObject *obj = PL_CFMutableObjectOf(cf);
  if (obj->constant) return;
  // acq_rel makes writes made under earlier references visible to the one thread that sees the
  // count fall from 1 to 0 and deletes.
  if (obj->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete obj;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  const PL_CFObject *obj = PL_CFObjectOf(cf);
  // Constants report the largest CFIndex instead of their stored count.
  if (obj->constant) return std::numeric_limits<CFIndex>::max();
  return obj->retainCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf == nullptr ? 0 : PL_CFObjectOf(cf)->typeID; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  // Identity is checked first, so NULL equals NULL; differing type ids return false before the
  // virtual Equal, so Equal only compares objects of one type id.
  if (cf1 == cf2) return true;
  if (cf1 == nullptr || cf2 == nullptr) return false;
  const PL_CFObject *a = PL_CFObjectOf(cf1);
  const PL_CFObject *b = PL_CFObjectOf(cf2);
  if (a->typeID != b->typeID) return false;
  return a->Equal(*b);
}

CFHashCode CFHash(CFTypeRef cf) { return cf == nullptr ? 0 : PL_CFObjectOf(cf)->Hash(); }

CFStringRef CFCopyDescription(CFTypeRef cf) {
  // NULL is described as (null); the caller owns the new string and must CFRelease it.
  std::u16string text = cf == nullptr ? std::u16string(u"(null)") : PL_CFObjectOf(cf)->Describe();
  return CFStringCreateWithCharacters(kCFAllocatorDefault, reinterpret_cast<const UniChar *>(text.data()),
                                      CFIndex(text.size()));
}

CFStringRef CFCopyTypeIDDescription(CFTypeID typeID) {
  std::u16string text = TypeName(typeID);
  return CFStringCreateWithCharacters(kCFAllocatorDefault, reinterpret_cast<const UniChar *>(text.data()),
                                      CFIndex(text.size()));
}

void CFShow(CFTypeRef obj) {
  std::u16string text = obj == nullptr ? std::u16string(u"(null)") : PL_CFObjectOf(obj)->Describe();
  // Lenient encoding turns lone surrogates into U+FFFD instead of failing, so every description
  // prints.
  std::string utf8 = PL_EncodeUTF8Lenient(text);
  std::fprintf(stderr, "%s\n", utf8.c_str());
}

// ---- text helpers ----

namespace {

// Length of a well-formed UTF-8 sequence starting at bytes[i] and its code point; 0 when malformed.
size_t UTF8Sequence(std::string_view bytes, size_t i, UInt32 *codePoint) {
  // The lead byte's top bits give the length, its payload bits and the smallest code point that
  // length may carry; E2 82 AC gives cp 0x2, then 0x82, then 0x20AC.
  const auto b0 = UInt8(bytes[i]);
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  size_t n;
  UInt32 cp;
  UInt32 min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of input is malformed, as is any follow byte not of the form
  // 10xxxxxx.
  if (i + n > bytes.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = UInt8(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below min 0x80), values past U+10FFFF and surrogate
  // code points.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *codePoint = cp;
  return n;
}

// U+1F600 minus 0x10000 is 0xF600; its high 10 bits 0x3D give D83D and its low 10 bits 0x200 give
// DE00.
void AppendCodePoint(std::u16string *out, UInt32 cp) {
  if (cp < 0x10000) {
    out->push_back(char16_t(cp));
  } else {
    cp -= 0x10000;
    out->push_back(char16_t(0xD800 + (cp >> 10)));
    out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
  }
}

// Callers pass only code points up to U+10FFFF that are not surrogates, so four bytes is the
// longest form written.
void AppendUTF8(std::string *out, UInt32 cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Encodes; a lone surrogate either fails (strict) or becomes U+FFFD.
bool EncodeUTF8(std::u16string_view text, std::string *out, bool strict) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    UInt32 c = text[i];
    // A high surrogate followed by a low one is rejoined into one code point, the reverse of
    // AppendCodePoint, and the low unit is skipped.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (UInt32(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return false;
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
  }
  return true;
}

}  // namespace

// Strict: returns false at the first malformed sequence, leaving out with only what was decoded
// before it.
bool PL_DecodeUTF8(std::string_view bytes, std::u16string *out) {
  out->clear();
  out->reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    UInt32 cp = 0;
    size_t n = UTF8Sequence(bytes, i, &cp);
    if (n == 0) return false;
    AppendCodePoint(out, cp);
    i += n;
  }
  return true;
}

namespace {

// Decodes; a byte that starts no well-formed sequence becomes replace(byte).
template <class Replace>
std::u16string DecodeUTF8Replacing(std::string_view bytes, Replace replace) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    UInt32 cp = 0;
    size_t n = UTF8Sequence(bytes, i, &cp);
    // Only the failing byte is consumed, so C3 28 yields replace(0xC3) and then '('; ASCII never
    // fails, so replace only sees bytes 0x80 and above.
    if (n == 0) {
      out.push_back(replace(UInt8(bytes[i])));
      ++i;
    } else {
      AppendCodePoint(&out, cp);
      i += n;
    }
  }
  return out;
}

}  // namespace

std::u16string PL_DecodeUTF8Lenient(std::string_view bytes) {
  // Each byte that is not valid UTF-8 is mapped through the Mac Roman table rather than lost.
  return DecodeUTF8Replacing(bytes, [](UInt8 byte) { return char16_t(PL_MacRomanToUnicode(byte)); });
}

std::u16string PL_DecodeUTF8WithReplacement(std::string_view bytes) {
  return DecodeUTF8Replacing(bytes, [](UInt8) { return char16_t(0xFFFD); });
}

bool PL_EncodeUTF8(std::u16string_view text, std::string *out) { return EncodeUTF8(text, out, true); }

std::string PL_EncodeUTF8Lenient(std::u16string_view text) {
  std::string out;
  // The result is ignored because non-strict encoding never returns false.
  EncodeUTF8(text, &out, false);
  return out;
}

std::string PL_EncodeTextFileUTF8(std::u16string_view text) {
  std::u16string lines;
  lines.reserve(text.size());
  // CR LF and a lone CR each become one LF, so "a\r\nb\rc" becomes "a\nb\nc".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') {
      lines.push_back(text[i]);
      continue;
    }
    lines.push_back(u'\n');
    if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
  }
  return PL_EncodeUTF8Lenient(lines);
}

std::u16string PL_ASCIIToUTF16(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // Bytes are widened as unsigned, so 0x80 to 0xFF become U+0080 to U+00FF and are not decoded as
  // UTF-8.
  for (char c : ascii) out.push_back(char16_t(UInt8(c)));
  return out;
}

// The lower half maps to itself; bytes 0x80 and up index the 128-entry table.
UniChar PL_MacRomanToUnicode(UInt8 byte) { return byte < 0x80 ? UniChar(byte) : kMacRomanHigh[byte - 0x80]; }

bool PL_UnicodeToMacRoman(UniChar ch, UInt8 *byte) {
  if (ch < 0x80) {
    *byte = UInt8(ch);
    return true;
  }
  // The first matching table entry gives the byte; on false, *byte is left untouched.
  for (int i = 0; i < 128; ++i) {
    if (kMacRomanHigh[i] == ch) {
      *byte = UInt8(0x80 + i);
      return true;
    }
  }
  return false;
}

CFHashCode PL_HashUTF16(std::u16string_view text) {
  // Each UTF-16 unit is xored into the state, which is then multiplied, so order matters; empty
  // text returns the starting constant.
  UInt64 h = 1469598103934665603ull;
  for (char16_t c : text) {
    h ^= UInt64(c);
    h *= 1099511628211ull;
  }
  return h;
}
