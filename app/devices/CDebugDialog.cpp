/*
 * Builds a panel of buttons for trying engine commands by hand and turns each click into a request
 * or a call through a link. The controls are the only input state: handlers read the scene and
 * universe lists and the output folder at the moment of the click, so nothing has to be kept in
 * step between them. Most handlers pack those values into a JSON request and pass it to the facade
 * straight from the click, without a task thread. Results come back as a return code, which some
 * handlers show in a read-only field or a message box. Adding scenes and matrices is left to
 * callbacks in links.
 */
#include "devices/CDebugDialog.h"

#include "kit/KitBrowseEdit.h"
#include "kit/KitFileDialog.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "client/IPanelObserver.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <vector>

namespace {

// Exclusive end of the address loop in OnAddFixtures: the last fixture starts at 286 and fills 286
// to 288, so the next start, 289, ends the loop.
constexpr int kTestFixtureLimit = 289;  // addresses 1, 4, ..., 286: 96 fixtures
// Serves both as the address step and as the channel count sent for each fixture, so neighbours
// touch without overlapping: 1 to 3, then 4 to 6.
constexpr int kTestFixtureChannels = 3;

}  // namespace

// Creates the input widgets first, then the groups that lay them out. Widgets start as children of
// the dialog; those placed in a group box's layout are reparented to that box by Qt, so ownership
// needs no separate cleanup.
CDebugDialog::CDebugDialog(UIDataServer& facade, QWidget* parent) : QWidget(parent), facade_(facade)
{
    KitIds::Set(this, IDD);

    // Makes a button whose id, caption and slot are given together at the place where it is laid
    // out. Captions go through fromUtf8 because several are Chinese literals.
    auto button = [this](int id, const char* text, void (CDebugDialog::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        KitIds::Set(b, id);
        b->setMinimumWidth(150);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };

    sceneList_ = new QComboBox(this);
    KitIds::Set(sceneList_, IDC_SCENE_LIST);
    // Row i holds the number i, from 0 to 100, so the row index can be sent as the scene number
    // without parsing the text.
    for (int i = 0; i <= 100; ++i)
        sceneList_->addItem(QString::asprintf("%d", i));
    sceneList_->setCurrentIndex(0);
    universeList_ = new QComboBox(this);
    KitIds::Set(universeList_, IDC_UNIVERSE_LIST);
    // Handlers use the row index and not the text; for the two entries added here, index and shown
    // number agree.
    universeList_->setEditable(true);
    universeList_->addItems({QStringLiteral("0"), QStringLiteral("1")});
    universeList_->setCurrentIndex(0);
    outputDirectory_ = new KitBrowseEdit(KitBrowseEdit::Folder, this);
    KitIds::Set(outputDirectory_, IDC_OUTPUT_DIRECTORY);
    // Qt may return an empty path here; the handlers that write into this folder do nothing while
    // it is empty.
    outputDirectory_->SetText(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    downloaded_ = new QLineEdit(this);
    KitIds::Set(downloaded_, IDC_DOWNLOADED);
    downloaded_->setReadOnly(true);
    uploaded_ = new QLineEdit(this);
    KitIds::Set(uploaded_, IDC_UPLOADED);
    uploaded_->setReadOnly(true);

    // Named by the captions beside them.
    sceneList_->setAccessibleName(QStringLiteral("Scene Data"));
    universeList_->setAccessibleName(QStringLiteral("Universe"));
    outputDirectory_->SetNames(QStringLiteral("Output Directory"), QStringLiteral("..."));
    downloaded_->setAccessibleName(QStringLiteral("下载结果"));
    uploaded_->setAccessibleName(QStringLiteral("上传结果"));

    // Has no parent yet; addLayout below hands it to the dialog's main layout. The result fields
    // span columns 1 to 3 and column 3 takes the spare width, so the project button in column 1 is
    // not stretched with them.
    auto* controller = new QGridLayout();
    controller->addWidget(new QLabel(QStringLiteral("Universe:"), this), 0, 0);
    controller->addWidget(universeList_, 0, 1);
    controller->addWidget(button(IDC_DOWNLOAD, "下载", &CDebugDialog::OnDownload), 1, 0);
    controller->addWidget(downloaded_, 1, 1, 1, 3);
    controller->addWidget(button(IDC_UPLOAD, "上传", &CDebugDialog::OnUpload), 2, 0);
    controller->addWidget(uploaded_, 2, 1, 1, 3);
    controller->addWidget(button(IDC_PLAY_BIN, "testPlayBin", &CDebugDialog::OnPlayBin), 3, 0);
    controller->addWidget(button(IDC_DOWNLOAD_PROJECT, "下载工程文件", &CDebugDialog::OnDownloadProject), 3, 1);
    controller->setColumnStretch(3, 1);

    auto* scene = new QGroupBox(QStringLiteral("Scene Data"), this);
    auto* sceneRow = new QHBoxLayout(scene);
    sceneRow->addWidget(sceneList_);
    sceneRow->addWidget(button(IDC_STOP_DECODE, "停止解码", &CDebugDialog::OnStopDecode));
    sceneRow->addWidget(button(IDC_RESUME_DECODE, "恢复解码", &CDebugDialog::OnResumeDecode));
    sceneRow->addWidget(button(IDC_PLAY_SCENE, "播放场景", &CDebugDialog::OnPlayScene));
    sceneRow->addStretch(1);

    auto* compile = new QGroupBox(QStringLiteral("Compile to File"), this);
    auto* compileGrid = new QGridLayout(compile);
    compileGrid->addWidget(new QLabel(QStringLiteral("Output Directory:"), compile), 0, 0);
    compileGrid->addWidget(outputDirectory_, 0, 1, 1, 2);
    compileGrid->addWidget(button(IDC_CREATE_SCENE_BIN, "Create SCENEX.BIN", &CDebugDialog::OnCreateSceneBin), 1, 0);
    compileGrid->addWidget(button(IDC_BIN_TO_TICK, "BIN2Tick", &CDebugDialog::OnBinToTick), 1, 1);
    compileGrid->setColumnStretch(2, 1);

    auto* time = new QGroupBox(QStringLiteral("Time Trigger Data"), this);
    auto* timeRow = new QHBoxLayout(time);
    timeRow->addWidget(button(IDC_CREATE_CRON_BIN, "Create CRON.BIN", &CDebugDialog::OnCreateCronBin));
    // Tells the user that a copied time trigger file takes effect only after CRONPB.BIN has been
    // deleted from the card.
    auto* note = new QLabel(QStringLiteral("复制时钟触发文件时要先删除卡上的CRONPB.BIN才能生效"), time);
    note->setWordWrap(true);
    timeRow->addWidget(note, 1);

    auto* project = new QHBoxLayout();
    project->addWidget(button(IDC_ADD_FIXTURES, "添加灯具", &CDebugDialog::OnAddFixtures));
    project->addWidget(button(IDC_ADD_SCENE, "添加场景", &CDebugDialog::OnAddScene));
    project->addWidget(button(IDC_ADD_MATRIX, "添加矩阵", &CDebugDialog::OnAddMatrix));
    project->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addLayout(controller);
    layout->addWidget(scene);
    layout->addWidget(compile);
    layout->addWidget(time);
    layout->addLayout(project);
    layout->addStretch(1);
}

int CDebugDialog::SceneIndex() const
{
    return sceneList_->currentIndex();
}

int CDebugDialog::UniverseIndex() const
{
    return universeList_->currentIndex();
}

QString CDebugDialog::OutputDirectory() const
{
    return outputDirectory_->Text();
}

// The file number is the zero-based universe index: entry 0 gives SCENE0.BIN. OnCreateSceneBin
// writes this path and OnBinToTick reads it, so both must keep using this method.
QString CDebugDialog::SceneFile() const
{
    return QDir(OutputDirectory()).filePath(QString::asprintf("SCENE%d.BIN", UniverseIndex()));
}

// The language id is read on every call, so the box follows a language change; the text itself is
// shown as passed.
void CDebugDialog::Tell(const QString& text)
{
    KitMessageBox::Show(this, text, KitMessageBox::Ok, LanguageTexts::Instance().GetLanguageId());
}

void CDebugDialog::OnPlayBin()
{
    // The engine decodes the show image it is given; without a file there is nothing to play.
    const QString path = KitFileDialog::GetOpenFileName(this);
    if (path.isEmpty())
        return;
    JsonRequest request;
    request.AddInt("version", 1);
    request.AddInt("area_id", 1);
    request.AddString("path", path.toStdString());
    facade_.Send("PlayHexFile", request, [](EventData* reply) {
        // One reply per decoded frame; the values are read and not used further.
        if (reply == nullptr)
            return;
        (void)reply->GetInt("fade_time");
        (void)reply->GetInt("hold_time");
        (void)reply->GetInt("frame_size");
        (void)reply->GetString("frame");
    });
}

// Sends an existing file to the controller, hence the open dialog. The field changes only when the
// call returns 0, so it keeps the last path that succeeded.
void CDebugDialog::OnDownload()
{
    const QString path = KitFileDialog::GetOpenFileName(this);
    if (path.isEmpty())
        return;
    JsonRequest request;
    request.AddString("path", path.toStdString());
    request.AddInt("universe_id", UniverseIndex());
    if (facade_.Send("DmxQControllerDownload", request) == 0)
        downloaded_->setText(path);
}

// The opposite direction to OnDownload: the path names the file to be written, hence the save
// dialog.
void CDebugDialog::OnUpload()
{
    const QString path = KitFileDialog::GetSaveFileName(this, QString(), true);
    if (path.isEmpty())
        return;
    JsonRequest request;
    request.AddString("path", path.toStdString());
    request.AddInt("universe_id", UniverseIndex());
    if (facade_.Send("DmxQControllerUpload", request) == 0)
        uploaded_->setText(path);
}

void CDebugDialog::OnStopDecode()
{
    facade_.Send("DmxQControllerDisableDecode", "{}");
}

// Uses the same command as OnPlayScene, but with -1 in place of a scene number from the list.
void CDebugDialog::OnResumeDecode()
{
    facade_.Send("DmxQControllerEnableDecode", "{\"scene_index\":-1}");
}

void CDebugDialog::OnPlayScene()
{
    JsonRequest request;
    request.AddInt("scene_index", SceneIndex());
    facade_.Send("DmxQControllerEnableDecode", request);
}

void CDebugDialog::OnCreateSceneBin()
{
    if (OutputDirectory().isEmpty())
        return;
    JsonRequest request;
    request.AddInt("area_id", 1);
    // The engine gets a one-based universe while the file name stays zero-based: entry 0 compiles
    // universe 1 into SCENE0.BIN.
    request.AddInt("universe_id", UniverseIndex() + 1);
    request.AddString("path", SceneFile().toStdString());
    facade_.Send("DmxQControllerCompileToFile", request);
    Tell(QStringLiteral("Finished"));
}

void CDebugDialog::OnBinToTick()
{
    if (OutputDirectory().isEmpty())
        return;
    JsonRequest request;
    request.AddString("path", SceneFile().toStdString());
    facade_.Send("HexFile2TickFile", request);
}

// Takes the path of the project held by the facade and a fixed universe 1, so neither the universe
// list nor the output folder matters here.
void CDebugDialog::OnDownloadProject()
{
    JsonRequest request;
    request.AddInt("universe_id", 1);
    request.AddString("proj_path", facade_.projectPath.toStdString());
    const int result = facade_.Send("DmxQControllerDownloadProjectFile", request);
    Tell(result == 0 ? QStringLiteral("download successfully") : QStringLiteral("download failed"));
}

void CDebugDialog::OnCreateCronBin()
{
    if (OutputDirectory().isEmpty())
        return;
    JsonRequest request;
    request.AddInt("area_id", 1);
    request.AddString("path", QDir(OutputDirectory()).filePath(QStringLiteral("CRON.BIN")).toStdString());
    facade_.Send("DmxQControllerCompileToFileTimeTrigger", request);
    Tell(QStringLiteral("Finished"));
}

// Works in three steps that depend on their order: add the fixtures, collect the ids the engine
// gave them, then put those ids into area 1. The first non-zero result ends the method before the
// area is changed or observers are told.
void CDebugDialog::OnAddFixtures()
{
    for (int addr = 1; addr < kTestFixtureLimit; addr += kTestFixtureChannels) {
        JsonRequest request;
        request.AddInt("id", -1);
        request.AddInt("universe_id", 1);
        request.AddInt("addr", addr);
        request.AddInt("uuid", -1);
        request.AddInt("model_id", 1);
        request.AddInt("channel_count", kTestFixtureChannels);
        if (facade_.Send("AddFixture", request, [](EventData*) {}) != 0)
            return;
    }
    // Filled through a reference and read right after Send, so this relies on the replies arriving
    // before Send returns. The query has no filter, so fixtures that were there before this click
    // can be listed too.
    std::vector<int> ids;
    facade_.Send("ForEachFixture", "{}", [&ids](EventData* reply) {
        if (reply != nullptr)
            ids.push_back(reply->GetInt("id"));
    });
    JsonRequest area;
    area.AddInt("id", 1);
    area.AddIntArray("fixture_ids", ids);
    facade_.Send("UpdateArea", area);
    // Comes last so that observers that reload find both the fixtures and the updated area.
    facade_.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
}

// Without a link set, the click does nothing; the same holds for OnAddMatrix.
void CDebugDialog::OnAddScene()
{
    if (links.addScene)
        links.addScene();
}

void CDebugDialog::OnAddMatrix()
{
    if (links.addMatrix)
        links.addMatrix(kMatrixRect);
}
