#pragma once

#include "AppTestFiles.h"
#include "PatchGridMouse.h"

#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitSleeper.h>
#include <layout/CPatchGrid.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <shell/AppSettings.h>
#include <client/UIDataServer.h>

#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The patch manager's device side as a user works it: the entries of the device list,
// the Patch button under it, devices dropped on the grid. The waits it makes are
// recorded, not waited; message boxes are answered OK. A test makes `dialog` over its
// own facade, which Facade() gives.
class PatchDeviceDialog : public ::testing::Test {
protected:
    void TearDown() override { dialog.reset(); }
    virtual UIDataServer& Facade() = 0;

    QStringList Entries() const
    {
        QStringList texts;
        for (int i = 0; i < dialog->DeviceList()->topLevelItemCount(); ++i)
            texts.append(dialog->DeviceList()->topLevelItem(i)->text(0));
        return texts;
    }
    void ChooseEntry(int index) { dialog->DeviceList()->setCurrentItem(dialog->DeviceList()->topLevelItem(index)); }
    void PatchEntry(int index)
    {
        ChooseEntry(index);
        KitIds::Find<QPushButton>(dialog.get(), CPatchManager::IdDevicePatchButton)->click();
    }
    // Drags the entry from the list and drops it on the grid at that point.
    void DropEntry(int index, QPoint onGrid)
    {
        ChooseEntry(index);
        CPatchListCtrl* list = dialog->DeviceList();
        const QPoint at = list->viewport()->mapFromGlobal(dialog->Grid()->mapToGlobal(onGrid));
        list->BeginDrag();
        list->DragMoveTo(at);
        list->DropOnTree(at);
    }
    // A fixture in universe 1; its id.
    int AddFixture(int addr, int model, int uuid = -1)
    {
        int id = -1;
        Facade().Send("AddFixture",
                      "{\"id\":-1,\"universe_id\":1,\"addr\":" + std::to_string(addr) + ",\"model_id\":" +
                          std::to_string(model) + ",\"uuid\":" + std::to_string(uuid) + "}",
                      [&](EventData* reply) { id = reply->GetInt("id"); });
        return id;
    }
    // The grid shows what the engine holds now.
    void Reload()
    {
        dialog->Grid()->LoadOccupancy();
        dialog->Grid()->Reload();
    }

    TempFolder folder;
    AppSettings settings;
    std::vector<int> waits;
    KitSleeper::Scope sleeper{[this](int ms) { waits.push_back(ms); }};
    KitMessageBox::Scope answer{[](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerOk); }};
    std::unique_ptr<CPatchManager> dialog;
};
