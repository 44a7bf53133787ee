// The patch state tree: the whole state and single parts as XML text, and the part-list
// changes that take a part's text (insert, replace, remove).

#include "dsp/core/J5Debug.h"
#include "dsp/core/J5XmlNode.h"
#include "dsp/patch/J5Patch.h"
#include "dsp/patch/J5PartObserver.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace Olvex::J5M
{
namespace
{
constexpr int attr = J5XmlNode::attributeFlag | J5XmlNode::childFlag;
constexpr int child = J5XmlNode::childFlag;
constexpr int listSizes[5] = {132, 6, 32, 16, 12};
const char* const modeNames[11] = {nullptr,    "Switch", "Relative", "Proportional", "Current", "Trigger",
                                   "Toggle",   "Held",   "Velocity", "Glide",        "DrumPad"};

/** "%.8f" written without the locale, trailing zeros removed down to three characters. */
void formatTrimmed(char (&out)[64], float v) noexcept
{
    auto r = std::to_chars(out, out + sizeof(out) - 1, static_cast<double>(v), std::chars_format::fixed, 8);
    *r.ptr = 0;
    std::size_t n = static_cast<std::size_t>(r.ptr - out);
    while (n > 3 && out[n - 1] == '0')
        out[--n] = 0;
}

bool isTrueText(const char* t) noexcept
{
    if (!t)
        return false;
    if ((t[0] == 'O' || t[0] == 'o') && (t[1] == 'N' || t[1] == 'n') && t[2] == 0)
        return true;
    return t[0] == '1' || t[0] == 'T' || t[0] == 't';
}

/** "%d" of text: optional blanks and sign, then digits; fallback when none. */
int readInt(const char* text, int fallback) noexcept
{
    if (!text)
        return fallback;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text)
        return fallback;
    return static_cast<int>(std::clamp<long>(v, -1000000000L, 1000000000L));
}

float readFloat(const char* text, float fallback) noexcept
{
    float v = fallback;
    if (text && J5XmlNode::parseNumber(text, &v))
        return v;
    return fallback;
}

const char* textOf(const J5XmlNode* n) noexcept { return n ? n->getText() : nullptr; }

/** The factory, with a throwing constructor reported as a part that could not be made: state
    loading is a host entry, which no exception may leave. The patch observes every node it
    creates, which grants the voice-managed engines their voices. */
void createPart(J5PartSlot& slot, const char* type, xvDSP_Parent* parent, xvStreamInfo* info) noexcept
{
    try
    {
        J5Part::createDSP(slot, type, parent, info);
        if (slot.node)
            slot.node->setObserver(new J5PartObserver);
    }
    catch (const std::exception& e)
    {
        J5Debug::print(0, "  %s could not be created: %s", type ? type : "", e.what());
    }
    catch (...)
    {
        J5Debug::print(0, "  %s could not be created", type ? type : "");
    }
}

bool startsWith(const char* s, const char* prefix) noexcept
{
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}
} // namespace

// Writing ----

void J5Patch::writeParameters(J5XmlNode* element, J5PartSlot* part, bool writeAll)
{
    xvDSP* node = part->node;
    const std::int64_t n = node->getCount(1), p = node->getCount(0);
    for (std::int64_t i = 0; i < n; ++i)
    {
        const xvParameterInfo* row = node->getParameterInfo(i);
        if (!row || !row->id)
            continue;
        const bool relative = i < part->parameterCount && part->modulationSlots[i].assignments;
        const float v = relative ? part->modulationSlots[i].baseValue : node->getParameter(i);
        if (!row->type)
        {
            std::int64_t size = 0;
            const void* data = node->getData(static_cast<std::int32_t>(i), &size);
            if (data && size > 0)
            {
                if (row->group == xvParameterGroup::text)
                {
                    const auto* t = static_cast<const char*>(data);
                    const std::string text(t, strnlen(t, static_cast<std::size_t>(size)));
                    J5XmlNode::addNode(element, child, row->id, text.c_str());
                }
                else
                {
                    char* hex = J5XmlNode::toHexText(static_cast<const std::uint8_t*>(data),
                                                     static_cast<int>(std::min<std::int64_t>(size, 1 << 28)));
                    J5XmlNode::addNode(element, child, row->id, hex);
                    delete[] hex;
                }
            }
            else if (writeAll)
                J5XmlNode::addNode(element, child, row->id, nullptr);
            continue;
        }
        if (!(writeAll || i >= p || relative || v != row->defaultValue))
            continue;
        char text[64];
        int itemCount = 0;
        if (row->type->getNumSteps() != 0 && row->type->getItems(&itemCount) && itemCount > 0)
        {
            char item[32];
            row->type->getValueText(item, sizeof(item), v);
            std::snprintf(text, sizeof(text), "%s", item);
        }
        else if (row->type->getNumSteps() != 0)
        {
            auto r = std::to_chars(text, text + sizeof(text) - 1, row->type->normalisedToIndex(v));
            *r.ptr = 0;
        }
        else
            formatTrimmed(text, v);
        J5XmlNode::addNode(element, child, row->id, text);
    }
}

void J5Patch::writeAssignments(J5XmlNode* element, J5PartSlot* part)
{
    static const char* const prefixes[5] = {"CC", "Edit", "Keyswitch", "DrumPad", "AutoLane"};
    int offset = 0;
    for (int kind = 0; kind < 5; ++kind)
    {
        for (int index = 0; index < listSizes[kind]; ++index)
            for (J5Assignment* a = assignmentLists[offset + index]; a; a = a->getChainNext())
            {
                if (a->isReplaceable() || !a->getPart() || a->getPart()->node != part->node)
                    continue;
                J5XmlNode* el = J5XmlNode::addNode(element, child, "J5Assign", nullptr);
                char text[64];
                std::snprintf(text, sizeof(text), "%s%d", prefixes[kind], kind == 0 ? index : index + 1);
                J5XmlNode::addNode(el, attr, "Source", text);
                if (kind != 3)
                {
                    const std::int32_t d = a->getParameter();
                    if (d == muteCode)
                        J5XmlNode::addNode(el, attr, "Dest", "Mute");
                    else if (d == soloCode)
                        J5XmlNode::addNode(el, attr, "Dest", "Solo");
                    else if (const xvParameterInfo* row = part->node->getParameterInfo(d); row && row->id)
                        J5XmlNode::addNode(el, attr, "Dest", row->id);
                }
                if (a->getMinimum() != 0.0f)
                {
                    formatTrimmed(text, a->getMinimum());
                    J5XmlNode::addNode(el, attr, "Min", text);
                }
                if (a->getMaximum() != 1.0f)
                {
                    formatTrimmed(text, a->getMaximum());
                    J5XmlNode::addNode(el, attr, "Max", text);
                }
                if (!a->isActive())
                    J5XmlNode::addNode(el, attr, "Active", "0");
                const std::int32_t mode = a->getMode();
                if (mode > 0 && mode <= 10)
                    J5XmlNode::addNode(el, attr, "Mode", modeNames[mode]);
                if (mode == 2 || mode >= 4)
                {
                    formatTrimmed(text, a->getValue());
                    J5XmlNode::addNode(el, attr, "SourceValue", text);
                }
            }
        offset += listSizes[kind];
    }
}

const char* J5Patch::getState(int* length)
{
    auto root = std::make_unique<J5XmlNode>("J5Patch", nullptr, false);
    J5XmlNode::addNode(root.get(), attr, "Version", "1.0");
    J5PartListEntry* list = newestList();
    for (int i = 0; list && i < partCount; ++i)
    {
        J5PartSlot* part = list[i].part;
        if (!part || !part->node)
            break;
        J5XmlNode* el = J5XmlNode::addNode(root.get(), child, "J5Part", nullptr);
        J5XmlNode::addNode(el, attr, "Type", part->typeName ? part->typeName : "");
        if (part->name)
            J5XmlNode::addNode(el, attr, "Name", part->name);
        if (part->muteSlot() && part->muteSlot()->baseValue >= 0.5f)
            J5XmlNode::addNode(el, attr, "Mute", "On");
        if (part->soloSlot() && part->soloSlot()->baseValue >= 0.5f)
            J5XmlNode::addNode(el, attr, "Solo", "On");
        if (list[i].childCount != 0)
            J5XmlNode::addNodeFormatted(el, attr, "Children", "%d", list[i].childCount);
        writeParameters(el, part, false);
        writeAssignments(el, part);
    }
    writeParameters(root.get(), &selfPart, false);
    writeAssignments(root.get(), &selfPart);
    static const char* const prefixes[3] = {"CC", "Edit", "Keyswitch"};
    const int nameOffsets[3] = {0, 132, 138};
    for (int kind = 0; kind < 3; ++kind)
        for (int index = 0; index < listSizes[kind]; ++index)
        {
            const std::string& name = sourceNames[nameOffsets[kind] + index];
            if (name.empty())
                continue;
            J5XmlNode* el = J5XmlNode::addNode(root.get(), child, "J5Assign", nullptr);
            char text[32];
            std::snprintf(text, sizeof(text), "%s%d", prefixes[kind], kind == 0 ? index : index + 1);
            J5XmlNode::addNode(el, attr, "Source", text);
            J5XmlNode::addNode(el, attr, "Name", name.c_str());
        }
    int n = 0;
    char* text = J5XmlNode::toText(root.get(), &n, nullptr, "UTF-8", false);
    stateText.assign(text ? text : "", text ? static_cast<std::size_t>(n) : 0);
    J5XmlNode::freeText(text);
    if (length)
        *length = static_cast<int>(stateText.size());
    return stateText.c_str();
}

char* J5Patch::getPartState(int index, int* size, bool writeAll)
{
    J5PartSlot* part = getPart(index);
    if (!part || !part->node)
        return nullptr;
    auto root = std::make_unique<J5XmlNode>("J5Part", nullptr, false);
    J5XmlNode::addNode(root.get(), attr, "Version", "1.0");
    J5XmlNode::addNode(root.get(), attr, "Type", part->typeName ? part->typeName : "");
    if (part->name)
        J5XmlNode::addNode(root.get(), attr, "Name", part->name);
    else
        J5XmlNode::addNode(root.get(), child, "Name", nullptr);
    writeParameters(root.get(), part, writeAll);
    writeAssignments(root.get(), part);
    int n = 0;
    char* text = J5XmlNode::toText(root.get(), &n, nullptr, "UTF-8", false);
    if (!text)
        return nullptr;
    auto* copy = new char[static_cast<std::size_t>(n) + 1];
    std::memcpy(copy, text, static_cast<std::size_t>(n) + 1);
    J5XmlNode::freeText(text);
    if (size)
        *size = n;
    return copy;
}

// Reading ----

bool J5Patch::readParameter(J5PartSlot* part, const J5XmlNode* element, int* hint)
{
    if (!part || !part->node || !element)
        return false;
    xvDSP* node = part->node;
    const int index = node->findParameter(element->getName(), *hint + 1);
    if (index < 0)
        return false;
    *hint = index;
    const xvParameterInfo* row = node->getParameterInfo(index);
    if (!row)
        return false;
    const char* text = element->getText();
    if (row->type)
    {
        float value;
        int itemCount = 0;
        if (row->type->getNumSteps() != 0 && row->type->getItems(&itemCount) && itemCount > 0)
        {
            value = row->defaultValue;
            if (text)
            {
                // A text that matches no item stands for the row's default.
                const float parsed = row->type->textToNormalised(text, -1.0f);
                value = parsed >= 0.0f ? parsed : row->defaultValue;
            }
        }
        else if (row->type->getNumSteps() != 0)
            value = row->type->indexToNormalised(readInt(text, 0));
        else
            value = readFloat(text, row->defaultValue);
        if (!(value >= 0.0f && value <= 1.0f)) // stored data is outside input
            value = row->defaultValue;
        if (index < part->parameterCount)
            part->modulationSlots[index].baseValue = value;
        setPartParameter(part, index, value);
        J5Debug::print(4, "  %s = %s (%.4f)", element->getName(), text ? text : "", static_cast<double>(value));
        return true;
    }
    bool taken;
    if (row->group == xvParameterGroup::text)
        taken = text ? node->setData(index, text, static_cast<std::int64_t>(std::strlen(text)) + 1) : node->setData(index, "", 0);
    else
    {
        int size = 0;
        std::uint8_t* bytes = J5XmlNode::getHexData(element, &size);
        taken = node->setData(index, bytes, size);
        delete[] bytes;
    }
    if (!taken)
        return false;
    J5Debug::print(4, "  %s = %s", element->getName(), text ? text : "");
    return true;
}

void J5Patch::readAssignment(const J5XmlNode* element, J5PartSlot* destination, bool merge)
{
    auto a = std::make_unique<J5Assignment>();
    a->setPart(destination);
    a->setParameter(-1);
    int kind = -1, index = 0;
    const char* sourceText = "";
    const char* destText = "";
    const char* name = nullptr;
    float sourceValue = -1.0f;
    bool haveSourceValue = false;
    for (const J5XmlNode* c = element->getFirstChild(); c; c = c->getNextSibling())
    {
        if (!c->getIsAttribute())
            continue;
        const char* t = c->getText();
        if (J5XmlNode::nameIs(c, "Source"))
        {
            sourceText = t ? t : "";
            kind = -1;
            const std::size_t len = std::strlen(sourceText);
            int k = -1, prefix = 0, adjust = 1;
            switch (len >= 2 ? sourceText[1] : 0)
            {
            case 'C': k = 0, prefix = 2, adjust = 0; break;
            case 'd': k = 1, prefix = 4; break;
            case 'e': k = 2, prefix = 9; break;
            case 'r': k = 3, prefix = 7; break;
            case 'u': k = 4, prefix = 8; break;
            default: break;
            }
            if (k >= 0)
            {
                const int number = static_cast<std::size_t>(prefix) <= len ? readInt(sourceText + prefix, listSizes[k] + adjust)
                                                                             : listSizes[k] + adjust;
                const int i = number - adjust;
                if (i >= 0 && i < listSizes[k])
                    kind = k, index = i;
            }
        }
        else if (J5XmlNode::nameIs(c, "Dest"))
        {
            destText = t ? t : "";
            if (destination && destination != &selfPart && t && std::strcmp(t, "Mute") == 0)
                a->setParameter(muteCode);
            else
                a->setParameter(findDestination(destination ? destination->node : nullptr, t));
        }
        else if (J5XmlNode::nameIs(c, "Name"))
            name = t;
        else if (J5XmlNode::nameIs(c, "Mode"))
        {
            const char f = t ? t[0] : 0;
            std::int32_t m = -1;
            switch (f)
            {
            case 'C': m = 4; break;
            case 'D': m = 10; break;
            case 'G': m = 9; break;
            case 'H': m = 7; break;
            case 'P': m = 3; break;
            case 'R': m = 2; break;
            case 'S': m = 1; break;
            case 'T': m = t[1] == 'r' ? 5 : 6; break;
            case 'V': m = 8; break;
            default: break;
            }
            if (m >= 0)
                a->setMode(m);
        }
        else if (J5XmlNode::nameIs(c, "Min"))
            a->setMinimum(readFloat(t, 0.0f));
        else if (J5XmlNode::nameIs(c, "Max"))
            a->setMaximum(readFloat(t, 1.0f));
        else if (J5XmlNode::nameIs(c, "Active"))
            a->setActive(isTrueText(t));
        else if (J5XmlNode::nameIs(c, "SourceValue"))
        {
            sourceValue = readFloat(t, 0.5f);
            haveSourceValue = true;
        }
    }
    if (kind == 3)
    {
        a->setMode(10);
        a->setParameter(0);
    }
    if (haveSourceValue && kind != 4)
        a->setValue(std::clamp(sourceValue, 0.0f, 1.0f));
    const bool valid = a->getParameter() != -1 && destination && destination->node;
    const char* prefix = destination == &selfPart ? "" : "  ";
    if (valid && kind >= 0)
    {
        J5Assignment** head = &listHead(kind, index);
        J5Assignment* raw = a.release();
        if (merge && !(kind == 0 && !*head))
            raw->setActive(false);
        insertAssignment(head, raw);
        J5Debug::print(4, "%s  Assign %s to %s%s", prefix, sourceText, destText, "");
        return;
    }
    if (kind >= 0 && kind <= 2 && name)
    {
        J5Assignment*& head = listHead(kind, index);
        if (head && head->isReplaceable())
            destroyAssignmentChain(head);
        setSourceName(kind, index, name);
        J5Debug::print(4, "  %s name = %s", sourceText, name);
        return;
    }
    J5Debug::print(0, "%s  Assign %s to %s%s", prefix, sourceText, destText, " - failed!");
}

void J5Patch::applyPartState(const J5XmlNode* element, J5PartSlot* part, bool keepAssignmentsActive, bool withAssignments)
{
    xvDSP* node = part->node;
    node->resetParameters();
    for (std::int64_t i = 0, n = node->getCount(1); i < n; ++i)
        if (const xvParameterInfo* row = node->getParameterInfo(i); row && row->type)
            setPartParameter(part, static_cast<std::int32_t>(i), node->getParameter(i));
    int hint = -1;
    for (const J5XmlNode* c = element->getFirstChild(); c; c = c->getNextSibling())
    {
        if (c->getIsAttribute())
            J5Debug::print(4, "  %s = %s", c->getName(), textOf(c) ? textOf(c) : "");
        else if (J5XmlNode::nameIs(c, "J5Assign"))
        {
            if (withAssignments)
                readAssignment(c, part, !keepAssignmentsActive);
        }
        else if (!readParameter(part, c, &hint))
            J5Debug::print(4, "  ignored: %s = %s", c->getName(), textOf(c) ? textOf(c) : "");
    }
}

bool J5Patch::setState(const char* data, std::int64_t length, bool parametersOnly, bool skipAssignments)
{
    J5Debug::print(4, "patch setState:");
    if (!data)
        return false;
    if (!parametersOnly && newestParts)
    {
        J5Debug::print(0, "J5Patch::setState should not be called if parts already exist!");
        return false;
    }
    bool tooDeep = false;
    std::unique_ptr<J5XmlNode> root = J5XmlNode::parse(data, length, tooDeep);
    if (tooDeep)
    {
        J5Debug::print(0, "state refused: elements nested deeper than %d levels", J5XmlNode::maxDepth);
        return false;
    }
    if (!root || !J5XmlNode::nameIs(root.get(), "J5Patch"))
        return false;

    static constexpr int kept[8] = {0, 1, 3, 4, 5, 20, 21, 76};
    float keptValues[8] = {};
    J5PartListEntry* list = nullptr;
    std::int64_t filled = 0, capacity = 0;
    if (parametersOnly)
    {
        for (int k = 0; k < 8; ++k)
            keptValues[k] = getParameter(kept[k]);
        for (int i = 0; i < 82; ++i)
            if (std::find(std::begin(kept), std::end(kept), i) == std::end(kept))
                setParameter(i, getParameterRow(i)->defaultValue);
    }
    else
    {
        partCount = 0;
        for (const J5XmlNode* c = root->getFirstChild(); c; c = c->getNextSibling())
            if (!c->getIsAttribute() && J5XmlNode::nameIs(c, "J5Part"))
                ++capacity;
        list = allocatePartList(capacity + 1);
    }

    int hint = -1;
    for (const J5XmlNode* c = root->getFirstChild(); c; c = c->getNextSibling())
    {
        const char* name = c->getName() ? c->getName() : "";
        if (J5XmlNode::nameIs(c, "J5Part"))
        {
            if (parametersOnly || filled >= capacity)
                continue;
            auto part = std::make_unique<J5PartSlot>();
            J5PartListEntry& entry = list[filled];
            const char* type = nullptr;
            const J5XmlNode* rest = c->getFirstChild();
            for (; rest && rest->getIsAttribute() && rest->getText(); rest = rest->getNextSibling())
            {
                const char* t = rest->getText();
                if (J5XmlNode::nameIs(rest, "Name"))
                    part->setName(t);
                else if (J5XmlNode::nameIs(rest, "Type"))
                {
                    type = t;
                    createPart(*part, t, this, streamInfo);
                    if (part->node)
                    {
                        J5Part::buildModulationSlots(*part);
                        entry.part = part.get();
                        part->node->setData(fourCC("J5pc"), &entry, 16);
                        entry.part = nullptr;
                        part->node->setData(fourCC("J5ps"), &settings, sizeof(settings));
                    }
                }
                else if (J5XmlNode::nameIs(rest, "Mute") || J5XmlNode::nameIs(rest, "Solo"))
                {
                    if (part->node)
                        setPartParameter(part.get(), J5XmlNode::nameIs(rest, "Mute") ? muteCode : soloCode,
                                         isTrueText(t) ? 1.0f : 0.0f);
                }
                else if (J5XmlNode::nameIs(rest, "Children"))
                    entry.childCount = std::max(0, readInt(t, 0));
                else
                    J5Debug::print(4, "  ignored attribute: %s = %s", rest->getName(), t);
            }
            const char* partName = part->name ? part->name : "";
            if (!part->node)
            {
                J5Debug::print(0, "  failed to create %s \"%s\"", type ? type : "", partName);
                J5Debug::print(0, " ");
                entry.childCount = 0;
                continue;
            }
            J5Debug::print(4, "  created %s \"%s\"", type, partName);
            J5PartSlot* slot = part.release();
            entry.part = slot;
            ++filled;
            int partHint = -1;
            for (; rest; rest = rest->getNextSibling())
            {
                if (J5XmlNode::nameIs(rest, "J5Assign"))
                {
                    if (!skipAssignments)
                        readAssignment(rest, slot, false);
                }
                else if (!readParameter(slot, rest, &partHint))
                    J5Debug::print(4, "  ignored: %s = %s", rest->getName(), textOf(rest) ? textOf(rest) : "");
            }
            J5Debug::print(4, " ");
        }
        else if (J5XmlNode::nameIs(c, "J5Assign"))
        {
            if (!skipAssignments)
                readAssignment(c, &selfPart, false);
        }
        else if (J5XmlNode::nameIs(c, "J5System"))
        {
            for (const J5XmlNode* s = c->getFirstChild(); s; s = s->getNextSibling())
            {
                if (J5XmlNode::nameIs(s, "Debug"))
                {
                    const char* t = s->getText();
                    const int level = !t ? 0 : readInt(t, 65535);
                    J5Debug::setLevelMask(static_cast<std::uint32_t>(level));
                    J5Debug::print(0, "  Enabled J5 debug text output (level %d)", level);
                }
                else if (J5XmlNode::nameIs(s, "FactoryPatch"))
                {
                    // The parent's factory keyswitch notes: 'J5ks' answers two int32 notes.
                    const char* t = s->getText();
                    const int which = t && std::strcmp(t, "1") == 0 ? 0 : t && std::strcmp(t, "2") == 0 ? 1 : -1;
                    std::int64_t size = 0;
                    const void* notes = which >= 0 && parent ? parent->getData(fourCC("J5ks"), &size) : nullptr;
                    if (notes && size >= 8)
                    {
                        std::int32_t values[2];
                        std::memcpy(values, notes, 8);
                        setKeyswitchStartNote(values[which]);
                    }
                }
            }
        }
        else if (startsWith(name, "CCName") || startsWith(name, "KnobName") || startsWith(name, "KeyName"))
        {
            const int kind = startsWith(name, "CCName") ? 0 : startsWith(name, "KnobName") ? 1 : 2;
            const int prefix = kind == 0 ? 6 : kind == 1 ? 8 : 7;
            const int number = readInt(name + prefix, -1);
            const int index = kind == 0 ? number : number - 1;
            if (c->getText() && index >= 0 && index < listSizes[kind] && std::isdigit(static_cast<unsigned char>(name[prefix])))
                setSourceName(kind, index, c->getText());
        }
        else if (!readParameter(&selfPart, c, &hint))
            J5Debug::print(4, "  ignored: %s = %s", name, textOf(c) ? textOf(c) : "");
    }

    if (parametersOnly)
    {
        for (int k = 0; k < 8; ++k)
            setParameter(kept[k], keptValues[k]);
        return true;
    }
    // Children counts come from the text: keep each part's range inside its parent's.
    clampChildCounts(list, filled);
    partCount = static_cast<int>(filled);
    queuePartList(list);
    if (sfMode && !sfTable)
    {
        buildSFPartTable();
        xvDSP::setParameter(113, sfCommonMode);
    }
    return true;
}

void J5Patch::clampChildCounts(J5PartListEntry* entries, std::int64_t count) noexcept
{
    // Each entry's range [j + 1, j + childCount] must end inside the ranges that hold it.
    std::int64_t ends[256];
    int depth = 0;
    ends[0] = count - 1;
    for (std::int64_t j = 0; j < count; ++j)
    {
        while (depth > 0 && j > ends[depth])
            --depth;
        const std::int64_t room = ends[depth] - j;
        entries[j].childCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(entries[j].childCount, 0, room));
        if (entries[j].childCount > 0 && depth + 1 < 256)
            ends[++depth] = j + entries[j].childCount;
    }
}

// Part texts ----

namespace
{
struct PartText
{
    std::unique_ptr<J5XmlNode> root;
    const char* type = nullptr;
    const char* name = nullptr;
};

bool parsePartText(const char* text, std::int64_t length, PartText& out)
{
    if (!text)
        return false;
    bool tooDeep = false;
    out.root = J5XmlNode::parse(text, length, tooDeep);
    if (tooDeep)
    {
        J5Debug::print(0, "part state refused: elements nested deeper than %d levels", J5XmlNode::maxDepth);
        return false;
    }
    if (!out.root || !J5XmlNode::nameIs(out.root.get(), "J5Part") || !out.root->getFirstChild())
        return false;
    for (const J5XmlNode* c = out.root->getFirstChild(); c && c->getIsAttribute() && c->getText(); c = c->getNextSibling())
    {
        if (J5XmlNode::nameIs(c, "Type"))
            out.type = c->getText();
        else if (J5XmlNode::nameIs(c, "Name"))
            out.name = c->getText();
        if (out.type && out.name)
            break;
    }
    return out.type != nullptr;
}
} // namespace

bool J5Patch::setPartState(int index, const char* text, std::int64_t length, bool rename, int reserved, bool withAssignments)
{
    (void)reserved;
    J5PartSlot* part = getPart(index);
    PartText parsed;
    if (!part || !part->node || !parsePartText(text, length, parsed) || !part->typeName ||
        std::strcmp(parsed.type, part->typeName) != 0)
        return false;
    if (parsed.name && rename)
        setPartName(index, parsed.name);
    applyPartState(parsed.root.get(), part, true, withAssignments);
    return true;
}

bool J5Patch::applyPartParameters(int index, const char* text, std::int64_t length)
{
    J5PartSlot* part = getPart(index);
    PartText parsed;
    if (!part || !part->node || !parsePartText(text, length, parsed) || !part->typeName ||
        std::strcmp(parsed.type, part->typeName) != 0)
        return false;
    if (parsed.name)
        setPartName(index, parsed.name);
    int hint = -1;
    for (const J5XmlNode* c = parsed.root->getFirstChild(); c; c = c->getNextSibling())
        if (!c->getIsAttribute() && !J5XmlNode::nameIs(c, "J5Assign") && !readParameter(part, c, &hint))
            J5Debug::print(4, "  ignored: %s = %s", c->getName(), textOf(c) ? textOf(c) : "");
    return true;
}

bool J5Patch::changePartList(int op, int index, const char* text, std::int64_t length, bool keepAssignmentsActive)
{
    enum
    {
        insertOp,
        replaceOp,
        removeOp
    };
    if (op == insertOp ? (index < 0 || index > partCount) : (index < 0 || index >= partCount))
        return false;
    if (op != insertOp)
        detachPart(index);
    std::unique_ptr<J5PartSlot> created;
    PartText parsed;
    if (op != removeOp)
    {
        if (!parsePartText(text, length, parsed))
            return false;
        created = std::make_unique<J5PartSlot>();
        createPart(*created, parsed.type, this, streamInfo);
        if (!created->node)
            return false;
        J5Part::buildModulationSlots(*created);
        applyPartState(parsed.root.get(), created.get(), keepAssignmentsActive, true);
        created->node->setStreamInfo(streamInfo);
        created->node->setData(fourCC("J5ps"), &settings, sizeof(settings));
    }

    freeRetiredLists();
    // The base is the list this thread published last. Taken back from the pending slot, it was
    // never installed and dies below; otherwise the audio thread has it (or is installing it)
    // and it stays in place until it is retired.
    J5PartListEntry* base = newestParts;
    const bool basePending = takeBackPending();
    const std::int64_t count = partCount;
    const std::int64_t newParts = op == insertOp ? count + 1 : op == replaceOp ? count : count - 1;
    J5PartListEntry* fresh = allocatePartList(newParts + 1);
    auto oldEntry = [&](std::int64_t i) -> const J5PartListEntry* {
        static const J5PartListEntry terminator;
        return base && i < partListSize(base) ? &base[i] : &terminator;
    };
    if (op == insertOp)
    {
        for (std::int64_t i = 0; i <= count; ++i)
        {
            const std::int64_t pos = i < index ? i : i + 1;
            fresh[pos] = *oldEntry(i);
            if (i < index && i + oldEntry(i)->childCount >= index)
                fresh[pos].childCount += 1;
        }
        fresh[index].part = created.release();
        fresh[index].childCount = 0;
    }
    else if (op == replaceOp)
    {
        for (std::int64_t i = 0; i <= count; ++i)
            fresh[i] = *oldEntry(i);
        fresh[index].part = created.release();
    }
    else
    {
        for (std::int64_t i = 0; i <= count; ++i)
        {
            if (i == index)
                continue;
            const std::int64_t pos = i < index ? i : i - 1;
            fresh[pos] = *oldEntry(i);
            if (i < index && i + oldEntry(i)->childCount >= index)
                fresh[pos].childCount -= 1;
        }
    }
    if (op != replaceOp)
        fixChildCounts(fresh, newParts);
    for (std::int64_t i = 0; base && i < count; ++i)
        if (op == insertOp || i != index)
            base[i].owns = 0;
    if (basePending && op != insertOp)
    {
        // The base was never installed, but the part it drops may still be in the list the audio
        // thread took last (with its owns byte cleared by an earlier change): that list takes the
        // part back and frees it when it is retired. Only a part the audio thread never saw dies
        // with the base. currentParts will not do: the audio thread may hold a newer list it has
        // taken but not yet installed, and the older one would free the part under it.
        J5PartSlot* dropped = base[index].part;
        for (J5PartListEntry* e = handedParts; e && e->part; ++e)
            if (e->part == dropped)
            {
                e->owns = 1;
                base[index].owns = 0;
                break;
            }
    }
    partCount = static_cast<int>(newParts);
    queuePartList(fresh);
    if (op != removeOp)
    {
        if (parsed.name)
            setPartName(index, parsed.name);
        ++pitchChangeCount;
        settingsDirty = 1;
    }
    if (basePending)
        destroyPartList(base);
    if (op == insertOp && sfMode)
        buildSFPartTable();
    return true;
}
} // namespace Olvex::J5M
