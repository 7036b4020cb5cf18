#include "devices/CUpdateFirmwareDialog.h"

#include "kit/KitBrowseEdit.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "ResultCodes.h"
#include "client/UIDataServer.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CUpdateFirmwareDialog::CUpdateFirmwareDialog(UIDataServer& facade, QWidget* parent) : QDialog(parent), facade_(facade)
{
    KitIds::Set(this, IDD);
    const LanguageTexts& texts = LanguageTexts::Instance();
    setWindowTitle(texts.GetText("ID_UPDATEFIRMWARE"));

    auto* label = new QLabel(texts.GetText("IDC_SELECT_FIRMWARE"), this);
    KitIds::Set(label, IDC_CHOOSE_LABEL);
    path_ = new KitBrowseEdit(KitBrowseEdit::File, this);
    KitIds::Set(path_, IDC_FIRMWARE_PATH);
    path_->SetNames(texts.GetName("IDC_SELECT_FIRMWARE"), texts.GetName("ACC_BROWSE"));
    update_ = new QPushButton(texts.GetText("ID_UPDATEFIRMWARE_BUTTON"), this);
    KitIds::Set(update_, IDC_UPDATE_BUTTON);
    update_->setDefault(true);
    cancel_ = new QPushButton(texts.GetText("IDC_CANCEL"), this);
    KitIds::Set(cancel_, IDC_CANCEL_BUTTON);
    for (QPushButton* button : {update_, cancel_})
        button->setMinimumWidth(100);

    auto* row = new QHBoxLayout();
    row->addWidget(label);
    row->addWidget(path_, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(update_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(update_, &QPushButton::clicked, this, &CUpdateFirmwareDialog::OnUpdate);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, 140);
}

void CUpdateFirmwareDialog::OnUpdate()
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    const QString path = path_->Text();
    if (path.isEmpty()) {
        KitMessageBox::Show(this, texts.GetText("ID_FIRMWARE_ERROR"), KitMessageBox::Ok, texts.GetLanguageId());
        return;
    }
    update_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    JsonRequest request;
    request.AddString("path", path.toStdString());
    const int result = facade_.Send("DmxQControllerUpdateFirmware", request);
    QApplication::restoreOverrideCursor();
    KitMessageBox::Show(this, texts.GetText(result == zu::kOk ? "ID_FIRMWARE_SUCE" : "ID_FIRMWARE_ERROR"),
                        KitMessageBox::Ok, texts.GetLanguageId());
}
