/*
 * Finds the fixtures whose model lookup fails and words the message about them. FindMissingModels
 * gathers fixture ids by model through one facade command, then asks a second command about each
 * model. MissingModelsMessage turns that result into lines of translated text.
 */
#include "client/MissingModels.h"

#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"

#include <QStringList>

#include <map>

std::vector<MissingModel> FindMissingModels(UIDataServer& facade)
{
    std::map<int, std::vector<int>> byModel;
    // The callback fills a local map by reference, and the loop below reads it at once, so the
    // replies must have arrived by the time Send returns.
    facade.Send("ForEachFixture", "{}",
                [&](EventData* reply) { byModel[reply->GetInt("model_id")].push_back(reply->GetInt("id")); });
    std::vector<MissingModel> missing;
    for (auto& [modelId, fixtureIds] : byModel) {
        JsonRequest request;
        request.AddInt("id", modelId);
        // Only a result of 0 counts as known; a lookup that fails for another reason also lists
        // the model as missing.
        if (facade.Send("GetFixtureModel", request) == 0)
            continue;
        missing.push_back({modelId, std::move(fixtureIds)});
    }
    return missing;
}

QString MissingModelName(int modelId)
{
    return LanguageTexts::Instance().GetText("ID_MODEL_NOT_HERE").arg(modelId);
}

QString MissingModelsMessage(const std::vector<MissingModel>& missing)
{
    // A show of thousands of fixtures of unknown models still makes a message one can read:
    // a few models, each with its first fixtures and how many it has.
    constexpr size_t kModelsListed = 8;
    constexpr size_t kFixturesListed = 10;
    const LanguageTexts& texts = LanguageTexts::Instance();
    QStringList lines{texts.GetText("ID_PROJECT_MODELS_MISSING"), QString()};
    for (size_t m = 0; m < missing.size() && m < kModelsListed; ++m) {
        const MissingModel& model = missing[m];
        QStringList ids;
        for (size_t f = 0; f < model.fixtureIds.size() && f < kFixturesListed; ++f)
            ids << QString::number(model.fixtureIds[f]);
        // Ten fixtures are all listed; with eleven, the other text gives the count 11 and the
        // first ten ids.
        if (model.fixtureIds.size() <= kFixturesListed)
            lines << texts.GetText("ID_PROJECT_MODEL_MISSING_LINE").arg(model.modelId).arg(ids.join(QStringLiteral(", ")));
        else
            lines << texts.GetText("ID_PROJECT_MODEL_MISSING_MANY")
                         .arg(model.modelId)
                         .arg(model.fixtureIds.size())
                         .arg(ids.join(QStringLiteral(", ")));
    }
    // With 11 missing models, eight have lines and this one says 3.
    if (missing.size() > kModelsListed)
        lines << texts.GetText("ID_PROJECT_MODELS_MISSING_MORE").arg(missing.size() - kModelsListed);
    return lines.join(QLatin1Char('\n'));
}
