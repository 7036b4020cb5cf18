/*
 * Decodes RDM answers by fixed byte offsets: two-byte numbers come high byte first, and variable
 * data starts at byte 6 with its length in byte 5. The label and the parameter list take their
 * limit from DataLength, while ReadDeviceInfo reads fixed places up to byte 24, well inside the 64
 * bytes. The object holds a pointer and no copy, so the packet must outlive it; the returned texts
 * are independent of it.
 */
#include "devices/RdmAnswerText.h"

#include <algorithm>
#include <map>

namespace {

// Two upper-case digits per byte in packet order, so the bytes 01 and 0A give "0x010A". A count of
// 0 leaves the bare "0x".
QString Hex(const uint8_t* p, int count)
{
    QString text = QStringLiteral("0x");
    for (int i = 0; i < count; ++i)
        text += QString::asprintf("%02X", p[i]);
    return text;
}

}  // namespace

QString RdmAnswerText::UidText() const
{
    QString text = QStringLiteral("UID:0x");
    for (int i = 2; i < 8; ++i)
        text += QString::asprintf("%02X", p_[i]);
    return text;
}

int RdmAnswerText::DataLength() const
{
    // At most 58 bytes (64 - 6) can follow the header, so a length byte of 200 yields 58. The
    // explicit int is needed because the two arguments differ in type.
    return std::min<int>(p_[5], kPacketSize - kDataStart);
}

RdmAnswerText::DeviceInfo RdmAnswerText::ReadDeviceInfo() const
{
    DeviceInfo info;
    info.protocolVersion = Hex(p_ + 6, 2);
    info.modelId = Hex(p_ + 8, 2);
    info.category = Hex(p_ + 10, 2);
    info.softwareVersion = Hex(p_ + 12, 4);
    // High byte first: 0x01 and 0x02 make 258. The footprint is shown in decimal, unlike the hex
    // fields around it.
    info.footprint = QString::number((p_[16] << 8) | p_[17]);
    info.personality = Hex(p_ + 18, 2);
    info.startAddress = unsigned((p_[20] << 8) | p_[21]);
    info.subDeviceCount = Hex(p_ + 22, 2);
    info.sensorCount = Hex(p_ + 24, 1);
    return info;
}

QString RdmAnswerText::ManufacturerLabel() const
{
    QString label;
    const int length = DataLength();
    // A byte becomes the character of the same Latin-1 code. The length alone ends the label.
    for (int i = 0; i < length; ++i)
        label += QChar(p_[kDataStart + i]);
    return label;
}

QString RdmAnswerText::SupportedParameters() const
{
    QString list;
    const int length = DataLength();
    // Ids are byte pairs, so the condition drops an odd last byte: a length of 5 yields two ids.
    for (int i = 0; i + 1 < length; i += 2) {
        const uint16_t pid = uint16_t((p_[kDataStart + i] << 8) | p_[kDataStart + i + 1]);
        // Ids without a name leave no trace in the list, which can therefore hold fewer entries
        // than ParameterCount reports.
        if (const char* name = ParameterName(pid); name[0] != '\0')
            list += QLatin1String(name) + QStringLiteral(",\r\n");
    }
    return list;
}

// The result points to a string literal, so callers may keep it and need not test for null.
const char* RdmAnswerText::ParameterName(uint16_t pid)
{
    static const std::map<uint16_t, const char*> names = {
        {0x0001, "DISC_UNIQUE_BRANCH"},
        {0x0002, "DISC_MUTE"},
        {0x0003, "DISC_UN_MUTE"},
        {0x0010, "PROXIED_DEVICES"},
        {0x0011, "PROXIED_DEVICE_COUNT"},
        {0x0015, "COMMS_STATUS"},
        {0x0020, "QUEUED_MESSAGE"},
        {0x0030, "STATUS_MESSAGES"},
        {0x0031, "STATUS_ID_DESCRIPTION"},
        {0x0032, "CLEAR_STATUS_ID"},
        {0x0033, "SUB_DEVICE_STATUS_REPORT_THRESHOLD"},
        {0x0050, "SUPPORTED_PARAMETERS"},
        {0x0051, "PARAMETER_DESCRIPTION"},
        {0x0060, "DEVICE_INFO"},
        {0x0070, "PRODUCT_DETAIL_ID_LIST"},
        {0x0080, "DEVICE_MODEL_DESCRIPTION"},
        {0x0081, "MANUFACTURER_LABEL"},
        {0x0082, "DEVICE_LABEL"},
        {0x0090, "FACTORY_DEFAULTS"},
        {0x00A0, "LANGUAGE_CAPABILITIES"},
        {0x00B0, "LANGUAGE"},
        {0x00C0, "SOFTWARE_VERSION_LABEL"},
        {0x00C1, "BOOT_SOFTWARE_VERSION_ID"},
        {0x00C2, "BOOT_SOFTWARE_VERSION_LABEL"},
        {0x00E0, "DMX_PERSONALITY"},
        {0x00E1, "DMX_PERSONALITY_DESCRIPTION"},
        {0x00F0, "DMX_START_ADDRESS"},
        {0x0120, "SLOT_INFO"},
        {0x0121, "SLOT_DESCRIPTION"},
        {0x0122, "DEFAULT_SLOT_VALUE"},
        {0x0200, "SENSOR_DEFINITION"},
        {0x0201, "SENSOR_VALUE"},
        {0x0202, "RECORD_SENSORS"},
        {0x0400, "DEVICE_HOURS"},
        {0x0401, "LAMP_HOURS"},
        {0x0402, "LAMP_STRIKES"},
        {0x0403, "LAMP_STATE"},
        {0x0404, "LAMP_ON_MODE"},
        {0x0405, "DEVICE_POWER_CYCLES"},
        {0x0500, "DISPLAY_INVERT"},
        {0x0501, "DISPLAY_LEVEL"},
        {0x0600, "PAN_INVERT"},
        {0x0601, "TILT_INVERT"},
        {0x0602, "PAN_TILT_SWAP"},
        {0x0603, "REAL_TIME_CLOCK"},
        {0x1000, "IDENTIFY_DEVICE"},
        {0x1001, "RESET_DEVICE"},
        {0x1010, "POWER_STATE"},
        {0x1020, "PERFORM_SELFTEST"},
        {0x1021, "SELF_TEST_DESCRIPTION"},
        {0x1030, "CAPTURE_PRESET"},
        {0x1031, "PRESET_PLAYBACK"},
    };
    const auto it = names.find(pid);
    return it == names.end() ? "" : it->second;
}
