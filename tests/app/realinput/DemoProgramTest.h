// The whole program in Demo mode, started from an English program folder with the templates:
// the fixture of the tests that drive the main window.
#pragma once

#include "ProgramFolder.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

class DemoProgramTest : public testing::Test, protected program_folder::RunningProgram {
protected:
    // Starts the program with its main window at the top left, in the language; with
    // `openTemplate` the "RGB wash rig" template is open as a new project.
    void StartDemo(bool openTemplate, const std::string& language = "english")
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, language, true);
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<EngineLink>(), program_folder::Demo));
        if (openTemplate) {
            ASSERT_TRUE(commands->LoadProject(QString::fromStdString(Template().string()), true));
        }
        frame->move(0, 0);
        frame->show();
    }
    void TearDown() override
    {
        CloseProgram();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    std::filesystem::path Template() const { return folder.path / "template" / "RGB wash rig.dmx"; }

    const QString outputFolder = QDir::currentPath();
    TempFolder folder;
};
