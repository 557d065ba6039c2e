/*
 * Builds a read-only dialog describing one local file or folder. The path is read once through
 * QFileInfo, and each property becomes a selectable label in a form row whose object name
 * identifies it apart from its caption. Name, parent folder, type and date text come from
 * Local_Browse helpers, and permissions are spelled out by PermissionText. Its only button closes
 * the dialog by rejecting it.
 */
#include "LocalPropertiesDialog.h"
#include "DialogFit.h"

#include "LocalBrowse.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

LocalPropertiesDialog::LocalPropertiesDialog(const QString& path, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("local_properties"));
    // Every field below is derived from this one stripped form of the path.
    const QString bare = Local_Browse::StripTrailingSlash(path);
    const QFileInfo info(bare);
    setWindowTitle(QStringLiteral("Properties of %1").arg(Local_Browse::NamePart(bare)));
    fitDialog(this); // no minimise or maximise button
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Labels can be selected with the mouse so values can be copied.
    auto add = [&](const char* name, const QString& caption, const QString& value) {
        auto* label = new QLabel(value, this);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(caption, label);
    };
    QString type, icon;
    // Folders get the fixed folder type and skip TypeOf; the icon TypeOf fills in is not shown
    // here.
    if (info.isDir())
        type = Local_Browse::kFolderType;
    else
        Local_Browse::TypeOf(info.fileName(), &type, &icon);
    // The root keeps "/" as its name; any other path shows its last part.
    add("property_name", QStringLiteral("Name:"),
        bare == QLatin1String("/") ? bare : Local_Browse::NamePart(bare));
    add("property_path", QStringLiteral("Location:"), Local_Browse::ParentFolder(bare));
    add("property_type", QStringLiteral("Type:"), type);
    // Only files get a size row; for 1536 bytes in an English locale it reads "1.50 KiB (1,536
    // bytes)".
    if (!info.isDir()) {
        add("property_size", QStringLiteral("Size:"),
            QStringLiteral("%1 (%2 bytes)")
                .arg(QLocale::system().formattedDataSize(info.size()),
                     QLocale::system().toString(info.size())));
    }
    add("property_modified", QStringLiteral("Modified:"),
        Local_Browse::ModifiedText(info.lastModified()));
    add("property_permissions", QStringLiteral("Permissions:"), PermissionText(bare));
    // Shown as owner and group joined by a colon, for example "root:wheel".
    add("property_owner", QStringLiteral("Owner:"), info.owner() + u':' + info.group());
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Nine characters, owner then group then others, each r, w or x or '-': a file readable and
// writable by its owner and readable by everyone else gives "rw-r--r--".
QString LocalPropertiesDialog::PermissionText(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    const std::pair<QFileDevice::Permission, char> bits[] = {
        {QFileDevice::ReadOwner, 'r'},  {QFileDevice::WriteOwner, 'w'},
        {QFileDevice::ExeOwner, 'x'},   {QFileDevice::ReadGroup, 'r'},
        {QFileDevice::WriteGroup, 'w'}, {QFileDevice::ExeGroup, 'x'},
        {QFileDevice::ReadOther, 'r'},  {QFileDevice::WriteOther, 'w'},
        {QFileDevice::ExeOther, 'x'}};
    QString text;
    for (const auto& [bit, c] : bits)
        text += p.testFlag(bit) ? QLatin1Char(c) : QLatin1Char('-');
    return text;
}
