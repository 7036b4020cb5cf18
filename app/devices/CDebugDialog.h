#pragma once

#include <QWidget>

#include <functional>

class KitBrowseEdit;
class QComboBox;
class QLineEdit;
class UIDataServer;

// The engineering panel of the Debug pane: each button sends one engine command (or a
// short series) with fixed or nearly fixed parameters.
class CDebugDialog : public QWidget {
    Q_OBJECT
public:
    enum Control : int {
        IDD = 422,
        IDC_SCENE_LIST = 1023,
        IDC_OUTPUT_DIRECTORY = 1134,
        IDC_UNIVERSE_LIST = 1139,
        IDC_DOWNLOADED = 1081,
        IDC_UPLOADED = 1082,
        IDC_PLAY_BIN = 1088,
        IDC_DOWNLOAD = 1119,
        IDC_UPLOAD = 1120,
        IDC_STOP_DECODE = 1121,
        IDC_RESUME_DECODE = 1029,
        IDC_PLAY_SCENE = 1030,
        IDC_CREATE_SCENE_BIN = 366,
        IDC_BIN_TO_TICK = 368,
        IDC_DOWNLOAD_PROJECT = 1143,
        IDC_CREATE_CRON_BIN = 1024,
        IDC_ADD_FIXTURES = 1272,
        IDC_ADD_SCENE = 1282,
        IDC_ADD_MATRIX = 1283,
    };
    // The fixed rectangle of "add matrix", edges in grid content coordinates.
    struct Edges {
        int left, top, right, bottom;
    };
    static constexpr Edges kMatrixRect{11, 9, 341, 219};

    // What the panel reaches in the editors; an empty entry does nothing.
    struct Links {
        std::function<void()> addScene;                 // the scenes pane's add-scene command
        std::function<void(const Edges& rect)> addMatrix;  // a rectangle on the main grid
    };

    explicit CDebugDialog(UIDataServer& facade, QWidget* parent = nullptr);

    int SceneIndex() const;
    int UniverseIndex() const;
    QString OutputDirectory() const;
    QComboBox* SceneList() const { return sceneList_; }
    QComboBox* UniverseList() const { return universeList_; }
    KitBrowseEdit* OutputDirectoryEdit() const { return outputDirectory_; }
    QLineEdit* DownloadedEdit() const { return downloaded_; }
    QLineEdit* UploadedEdit() const { return uploaded_; }

    void OnPlayBin();
    void OnDownload();
    void OnUpload();
    void OnStopDecode();
    void OnResumeDecode();
    void OnPlayScene();
    void OnCreateSceneBin();
    void OnBinToTick();
    void OnDownloadProject();
    void OnCreateCronBin();
    void OnAddFixtures();
    void OnAddScene();
    void OnAddMatrix();

    Links links;

private:
    QString SceneFile() const;
    void Tell(const QString& text);

    UIDataServer& facade_;
    QComboBox* sceneList_ = nullptr;
    QComboBox* universeList_ = nullptr;
    KitBrowseEdit* outputDirectory_ = nullptr;
    QLineEdit* downloaded_ = nullptr;
    QLineEdit* uploaded_ = nullptr;
};
