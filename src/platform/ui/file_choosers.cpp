// File choosers through QFileDialog.
#include "platform/ui/file_choosers.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QStorageInfo>
#include <QSortFilterProxyModel>

#include <vector>

namespace {

// Copies the string's UTF-16 units into a QString; a null string gives an empty one.
QString TextOf(CFStringRef string) {
  if (string == nullptr) return QString();
  CFIndex length = CFStringGetLength(string);
  std::vector<UniChar> chars(static_cast<size_t>(length));
  CFStringGetCharacters(string, CFRangeMake(0, length), chars.data());
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(chars.data()), length);
}

// Rows of the file system model pass when the chooser's filter shows their file or folder.
class NavFilterProxy : public QSortFilterProxyModel {
 public:
  NavFilterProxy(NavObjectFilterUPP filter, NavCallBackUserData userData) : filter_(filter), userData_(userData) {}

 protected:
  bool filterAcceptsRow(int row, const QModelIndex &parent) const override {
    auto *model = qobject_cast<QFileSystemModel *>(sourceModel());
    // Without a file system model or a filter, every row passes.
    if (model == nullptr || filter_ == nullptr) return true;
    QString path = model->filePath(model->index(row, 0, parent));
    // The filter sees the row's full path as UTF-8.
    return PL_NavFilterShowsPath(filter_, userData_, path.toUtf8().constData());
  }

 private:
  NavObjectFilterUPP filter_;
  NavCallBackUserData userData_;
};

// A volume is chosen from the mounted ones by their names.
OSStatus ChooseVolumeWithQt(const PL_ChooseFileRequest *request, std::string *chosenPath) {
  // names and roots are filled in step, so an index into the list shown is also an index into
  // roots.
  QStringList names;
  std::vector<QString> roots;
  for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
    // Volumes that are not valid or not ready are left out of both lists.
    if (!volume.isValid() || !volume.isReady()) continue;
    // A volume without a display name is listed by its root path.
    names << (volume.displayName().isEmpty() ? volume.rootPath() : volume.displayName());
    roots.push_back(volume.rootPath());
  }
  bool ok = false;
  // The list cannot be edited and starts on its first entry. A dismissed dialog leaves ok false,
  // which counts as a cancel.
  const QString chosen = QInputDialog::getItem(nullptr, TextOf(request->clientName), TextOf(request->message), names,
                                               0, false, &ok);
  if (!ok) return userCanceledErr;
  // Where two volumes share a name, the first of them is chosen.
  const qsizetype index = names.indexOf(chosen);
  if (index < 0) return userCanceledErr;
  *chosenPath = roots[size_t(index)].toStdString();
  return noErr;
}

OSStatus ChooseWithQt(const PL_ChooseFileRequest *request, std::string *chosenPath) {
  if (request->kind == kPL_ChooseVolume) return ChooseVolumeWithQt(request, chosenPath);
  QFileDialog dialog(nullptr, TextOf(request->message));
  dialog.setObjectName(QStringLiteral("PL_FileChooser"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Allows several existing files, one folder, or otherwise one existing file.
  dialog.setFileMode(request->kind == kPL_ChooseFiles    ? QFileDialog::ExistingFiles
                     : request->kind == kPL_ChooseFolder ? QFileDialog::Directory
                                                         : QFileDialog::ExistingFile);
  if (request->kind == kPL_ChooseFolder) dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (request->clientName != nullptr) dialog.setWindowTitle(TextOf(request->clientName));
  if (request->message != nullptr) dialog.setLabelText(QFileDialog::LookIn, TextOf(request->message));
  // The chooser's filter hides the rows it does not show.
  dialog.setProxyModel(new NavFilterProxy(request->filter, request->userData));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return userCanceledErr;
  chosenPath->clear();
  // Each chosen path is followed by a newline, so two files give two newline-terminated lines.
  for (const QString &file : dialog.selectedFiles()) *chosenPath += file.toStdString() + "\n";
  return noErr;
}

OSStatus PutWithQt(const PL_PutFileRequest *request, PL_PutFileAnswer *answer) {
  QFileDialog dialog(nullptr, TextOf(request->message));
  dialog.setObjectName(QStringLiteral("PL_FileChooser"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (request->clientName != nullptr) dialog.setWindowTitle(TextOf(request->clientName));
  if (request->fileName != nullptr) dialog.selectFile(TextOf(request->fileName));
  if (request->startFolder != nullptr) {
    UInt8 path[1024];
    // The start folder is used only when FSRefMakePath succeeds with the 1024-byte buffer;
    // otherwise the dialog opens in its default folder.
    if (FSRefMakePath(request->startFolder, path, sizeof path) == noErr)
      dialog.setDirectory(QString::fromUtf8(reinterpret_cast<const char *>(path)));
  }
  // The dialog itself asks before it lets the user choose an existing file.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return userCanceledErr;
  // Only the first selected path is used; it is split into its folder and its file name.
  const QFileInfo chosen(dialog.selectedFiles().first());
  answer->folderPath = chosen.absolutePath().toStdString();
  answer->name = chosen.fileName().toStdString();
  // replacing is true when a file of that name already exists at the moment of choosing.
  answer->replacing = chosen.exists();
  answer->extensionHidden = false;
  return noErr;
}

}  // namespace

// Routes both the open and the save choosers through the Qt dialogs above.
void PL_InstallQtFileChooser() {
  PL_SetChooseFileProc(ChooseWithQt);
  PL_SetPutFileProc(PutWithQt);
}
