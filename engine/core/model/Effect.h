#pragma once

#include <opencv2/core/mat.hpp>
#include "JsonFwd.h"

#include <memory>
#include <string>
#include <vector>

#include "core/model/ChannelStep.h"
#include "core/model/DMXObj.h"
#include "core/model/FixtureIds.h"
#include "core/model/FixtureIndex.h"

class JsonReply;

namespace zuvaro::dmx {

class Fixture;
class FixtureModel;
class FixtureModelMeta;

// A text of an effect: one pointer while empty, as these texts mostly are.
class EffectText {
public:
    EffectText() = default;
    EffectText(const EffectText& other) { *this = other; }
    EffectText& operator=(const EffectText& other) {
        if (this != &other) Set(other.Get());
        return *this;
    }
    EffectText& operator=(std::string text) {
        Set(std::move(text));
        return *this;
    }
    const std::string& Get() const { return text_ ? *text_ : kEmpty; }
    void Set(std::string text) { text_ = text.empty() ? nullptr : std::make_unique<std::string>(std::move(text)); }

private:
    static const std::string kEmpty;
    std::unique_ptr<std::string> text_;
};

// Light over a span of a scene's timeline. Owned by its scene, listed in its effect
// map and linked to tracks. Times are 40 ms ticks; JSON carries milliseconds.
class Effect : public DMXObj {
public:
    explicit Effect(DMXObj* owner) : DMXObj(owner) {}
    ~Effect() override = default;

    // A new effect of the same class with every field copied, owned by new_owner,
    // with no links.
    virtual Effect* Clone(DMXObj* new_owner) = 0;
    // Reads the keys present in the request; the others keep their values.
    virtual void FromJson(const zu::json::Value& in);
    virtual void ToJson(JsonReply& out) const;
    // Appends the steps of one channel group of the fixture at the tick.
    virtual void Compile(int tick, Fixture* fixture, FixtureModel* model, FixtureModelMeta* meta,
                         std::vector<ChannelStep>& out) = 0;
    virtual void Reserved(int) {}
    virtual int GetDuration() const { return tick_e - tick_s; }
    virtual void SetStartMs(int ms) { tick_s = ms / 40; }
    virtual void SetEndMs(int ms) { tick_e = ms / 40; }
    // Paints a rectangle's picture at the tick; the single-channel classes paint nothing.
    virtual void RenderPreview(int tick, cv::Mat& image) {}
    // "class zuvaro::dmx::" and the class name: the effect's kind in JSON and files.
    virtual const char* ClassName() const = 0;

    // Copies every base field, owner and link count included; shares the image data.
    void CopyFrom(const Effect& source);
    // Position of the fixture in fixture_ids, -1 when absent.
    int IndexOfFixture(int fixture_id) const { return fixture_index_.Find(fixture_ids, fixture_id); }
    // The fixture left the project: its id goes out of every fixture list of the effect.
    virtual void ForgetFixture(int fixture_id);

    // A rectangle's picture, made on first use.
    cv::Mat& Image() { return image_.Get(); }

    // The ints side by side ahead of the wider fields, so that little goes to padding.
    int id = -1;
    int tick_s = 0;
    int tick_e = 0;      // the effect covers tick_s <= t < tick_e
    int link_count = 0;  // track entries that name the effect
    int rect_id = 0;
    double phasing = 0.0;
    EffectText type;
    EffectText para;
    FixtureIds fixture_ids;

private:
    // A picture held only by the effects that paint one; a copy shares the picture's data.
    class LazyImage {
    public:
        LazyImage() = default;
        LazyImage(const LazyImage& other) { *this = other; }
        LazyImage& operator=(const LazyImage& other) {
            if (this != &other) image_ = other.image_ ? std::make_unique<cv::Mat>(*other.image_) : nullptr;
            return *this;
        }
        cv::Mat& Get() {
            if (!image_) image_ = std::make_unique<cv::Mat>();
            return *image_;
        }

    private:
        std::unique_ptr<cv::Mat> image_;
    };

    LazyImage image_;
    FixtureIndex fixture_index_;

protected:
    Effect(const Effect&) = default;
    Effect& operator=(const Effect&) = default;
    // Moves the end to end_ms and rescales key ticks (relative to tick_s) to the new
    // length: the first key stays 0, the last becomes the new length. Keys of an
    // effect without length stay as they are.
    void StretchKeys(std::vector<int>& keys, int end_ms);
    // Ends a Clone: the copy belongs to new_owner and has no links.
    template <class T>
    T* Adopted(T* copy, DMXObj* new_owner) const {
        copy->SetOwner(new_owner);
        copy->link_count = 0;
        return copy;
    }
};

}  // namespace zuvaro::dmx
