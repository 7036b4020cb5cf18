/*
 * Maps playback events to panel codes and passes them on: Deliver sends only what Translate
 * accepts. The frame counter lives in the object and runs on across calls until it is set again.
 */
#include "client/PlaybackEventCodes.h"

#include "client/IPanelObserver.h"
#include "client/UIDataServer.h"

bool PlaybackEventCodes::Translate(int engineEvent, int& code, intptr_t& value)
{
    switch (engineEvent) {
    case 1:
        code = PanelEvent::PlaybackStarted;
        value = 0;
        return true;
    case 2:
        code = PanelEvent::TimelineCursor;
        value = ++playedFrames;
        return true;
    case 5:
        code = PanelEvent::PlaybackStopped;
        value = 0;
        return true;
    case 6:
        code = PanelEvent::TimelineCursor;
        value = -1;
        return true;
    default:
        // The outputs are left untouched here, so a caller must test the result first.
        return false;
    }
}

bool PlaybackEventCodes::Deliver(UIDataServer& facade, int engineEvent)
{
    int code = 0;
    intptr_t value = 0;
    if (!Translate(engineEvent, code, value))
        return false;
    facade.SendEngineEvent(code, value);
    return true;
}
