// The video export menu.
#include "movie/ui/export_components_ui.h"

#include "general/memory_lists.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "toolkit/dialog_items.h"
#include "toolkit/menus.h"

#include <cstring>
#include <string>

namespace {

// Serves as both the flags and the mask of the source-list search, so only exporters that set both
// bits are listed.
constexpr UInt32 kExportFlags = canMovieExportFiles | canMovieExportFromProcedures;

// Reads the exporter's name, checks what it implements and its extension, and offers it.
OSStatus OfferExporter(Component c, Boolean restricting, MenuRef menu, SInt32 *numItems, QT_CompInfoLE **list) {
  Handle nameHandle = NewHandle(0);
  if (nameHandle == nullptr) return memFullErr;
  ComponentDescription cd;
  OSStatus err = GetComponentInfo(c, &cd, nameHandle, nullptr, nullptr);
  std::string name;
  // The name is a length-prefixed string, and its length is clamped to the handle's size. Example:
  // a 6-byte handle whose length byte reads 9 gives 5 characters.
  if (err == noErr && GetHandleSize(nameHandle) > 0)
    name.assign(*nameHandle + 1, std::min<size_t>(UInt8((*nameHandle)[0]), size_t(GetHandleSize(nameHandle) - 1)));
  // The handle is disposed before the error check, so it is freed on failure too.
  DisposeHandle(nameHandle);
  if (err != noErr) return err;
  ComponentInstance ci = nullptr;
  err = OpenAComponent(c, &ci);
  if (err != noErr) return err;
  bool offered = ComponentFunctionImplemented(ci, kMovieExportSetSettingsFromAtomContainerSelect) &&
                 ComponentFunctionImplemented(ci, kMovieExportGetFileNameExtensionSelect);
  // When restricting, exporters from these two manufacturer codes are never offered, whatever they
  // implement.
  if (restricting && (cd.componentManufacturer == 'TELE' || cd.componentManufacturer == 'DARC')) offered = false;
  char extension[16];
  // An exporter that cannot tell its extension is still offered, without a list element.
  QT_GetExportFileNameExtension(ci, extension);
  CloseComponent(ci);
  // Returns noErr so that a rejected exporter does not stop the caller's loop.
  if (!offered) return noErr;
  return QT_AddVideoExportCompToList(menu, name.c_str(), extension, cd.componentSubType, numItems, list);
}

}  // namespace

OSStatus QT_AddVideoExportCompToList(MenuRef videoExportMenu, const char *itemString, const char *typeString,
                                     OSType subType, SInt32 *numVideoItems, QT_CompInfoLE **expCompInfoList) {
  // The list pointer is optional; the other three are required.
  if (itemString == nullptr || typeString == nullptr || numVideoItems == nullptr) return paramErr;
  std::string text = itemString;
  if (!QT_Is_iDeviceSubType(subType)) text += "\xE2\x80\xA6";  // ellipsis
  CFStringRef item = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  if (item == nullptr) return paramErr;
  Boolean present = false;
  // A title already in the menu is neither inserted again nor added to the list.
  OSStatus err = GL_IsNameInMenuList(videoExportMenu, item, nullptr, &present);
  if (err == noErr && !present) {
    // The item goes after the last counted item, which keeps the menu in insertion order. The
    // count grows only when the insertion succeeds, and the command ID carries the subtype.
    err = InsertMenuItemTextWithCFString(videoExportMenu, item, MenuItemIndex(*numVideoItems), 0, subType);
    if (err == noErr) ++*numVideoItems;
  }
  CFRelease(item);
  // A list element is made only for a newly inserted item that has a non-empty extension and a
  // list to hold it.
  if (err != noErr || present || typeString[0] == 0 || expCompInfoList == nullptr) return err;
  QT_CompInfoLE *element = nullptr;
  err = LL_AddNewPtr(sizeof(QT_CompInfoLE), nullptr, expCompInfoList, &element);
  if (err != noErr) return err;
  std::strncpy(element->name, itemString, sizeof(element->name) - 1);
  std::strncpy(element->fileNameExt, typeString, sizeof(element->fileNameExt) - 1);
  element->type = MovieExportType;
  element->subType = subType;
  return noErr;
}

OSStatus QT_AddVideoExportCompsToMenu(SInt32 qtVersion, WindowRef window, HIViewID popupViewID, MenuRef menu,
                                      QT_CompInfoLE **compInfoList, Boolean restricting) {
  // A null menu means the popup is looked up in the window, and its maximum is set at the end.
  const bool fromDialogItem = menu == nullptr;
  OSStatus err = noErr;
  if (fromDialogItem) {
    err = GL_GetPopupMenuByID(window, popupViewID, &menu);
    if (err != noErr) return err;
    if (menu == nullptr) return paramErr;
  }
  // Clearing the menu first makes the count starting at zero match the item positions.
  err = GL_DeleteAllMenuItems(menu);
  if (err != noErr) return err;
  SInt32 numItems = 0;
  QTAtomContainer sources = nullptr;
  ComponentDescription cd{MovieExportType, 0, 0, kExportFlags, kExportFlags};
  err = GetComponentPublicResourceList('src#', 1, 0, &cd, nullptr, nullptr, &sources);
  if (err != noErr) return err;
  SInt16 count = QTCountChildrenOfType(sources, kParentAtomIsContainer, 'comp');
  for (SInt16 i = 1; i <= count && err == noErr; ++i) {
    QTAtom comp = QTFindChildByIndex(sources, kParentAtomIsContainer, 'comp', i, nullptr);
    QTAtom cmpd = QTFindChildByIndex(sources, comp, 'cmpd', 1, nullptr);
    QTAtom src = QTFindChildByIndex(sources, comp, 'src#', 1, nullptr);
    Ptr descPtr = nullptr, srcPtr = nullptr;
    SInt32 descSize = 0, srcSize = 0;
    // Incomplete entries are skipped rather than treated as failures. At least 12 bytes are needed
    // because three big-endian 32-bit values are read at offsets 0, 4 and 8.
    if (cmpd == 0 || src == 0 || QTGetAtomDataPtr(sources, cmpd, &descSize, &descPtr) != noErr || descSize < 12 ||
        QTGetAtomDataPtr(sources, src, &srcSize, &srcPtr) != noErr)
      continue;
    // Only exporters whose source list requires video go on.
    if (!QT_SourceListHas(reinterpret_cast<const UInt8 *>(srcPtr), size_t(srcSize), VideoMediaType,
                          kQT_SourceIsRequired))
      continue;
    const UInt8 *d = reinterpret_cast<const UInt8 *>(descPtr);
    ComponentDescription looking{PL_GetBE32(d), PL_GetBE32(d + 4), PL_GetBE32(d + 8), 0, cmpIsMissing};
    Component c = FindNextComponent(nullptr, &looking);
    // Only the first matching component is offered, and any error ends the loop.
    if (c != nullptr) err = OfferExporter(c, restricting, menu, &numItems, compInfoList);
  }
  QTDisposeAtomContainer(sources);
  if (err != noErr) return err;
  // For this one version value (compared on its low 16 bits), the 'M4VH' exporter is looked up
  // directly instead of through the source list.
  if ((qtVersion & 0xFFFF) == 0x715) {
    Component c = QT_GetComponentOfType(MovieExportType, 'M4VH', kAppleManufacturer);
    if (c != nullptr) {
      char name[256];
      err = QT_GetComponentName(MovieExportType, 'M4VH', kAppleManufacturer, name);
      ComponentInstance ci = nullptr;
      if (err == noErr) err = OpenAComponent(c, &ci);
      // If no extension is written, the string stays empty and no list element is added.
      char extension[16] = "";
      if (err == noErr) {
        QT_GetExportFileNameExtension(ci, extension);
        CloseComponent(ci);
        err = QT_AddVideoExportCompToList(menu, name, extension, 'M4VH', &numItems, compInfoList);
      }
      // A missing 'M4VH' component is not an error. Only a failure to name, open or add it
      // returns.
      if (err != noErr) return err;
    }
  }
  // Only a popup found through the window gets its maximum set to the item count.
  if (fromDialogItem) err = GL_SetDialogItemMaxByID(window, popupViewID, numItems);
  return err;
}
