/*
 * Lists the adapter's containers in two stages. VcCollectContainerList walks them through a
 * VcContainerListSource (VcLibraryContainerSource forwards to the library) and records heading,
 * row and text items, the first failing status, and whether something the walk was led to had
 * gone. VcFormatContainerList then turns those items into text, shaped by a layout of host and
 * adapter facts. Collector keeps the result while rows are added for plain containers, snapshot
 * pairs shown through their base, containers under reconfiguration with their partners, and the
 * members of containers made of containers. DoContainerList runs the collection inside
 * VcReadWhole, shows the collected text, and then reports a failure.
 */
#include "commands/container_list.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "framework/vcos.h"
#include "fsa_api.h"

namespace {

// Id of an empty container tag; IsNone tests for it, and the walk writes it to LinkedContainer of
// a snapshot's base.
const uint32_t kNone = 0xFFFFFFFFu;
// Ends the walk over all containers without a failure being recorded.
const FSA_STATUS kStsNoMoreContainers = 17;
// A member's partition that can no longer be read marks the listing as changed.
const FSA_STATUS kStsNoMorePartitions = 13;
const unsigned kPartitionDead = 4;
const unsigned kTaskRoom = 144;  // four task descriptors

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-byte buffer and appends at most 255 characters: 300 formatted characters
// append only the first 255, and a negative count appends nothing.
void Appendf(std::string& out, const char* format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// withFraction is passed through: 1 for sizes and offsets, 0 for chunk sizes.
std::string Size(uint64_t bytes, int withFraction) {
    char text[16];
    return SpaceSize2Text(bytes, text, withFraction);
}

int Number(const tag_FSA_CONTAINER& c) { return static_cast<int>(c.id); }
bool IsNone(const tag_FSA_CONTAINER& c) { return c.id == kNone; }

// The label as shown: up to 16 bytes from the adapter, not necessarily
// terminated.
std::string Label(const FSA_CONTAINER_INFO& c) { return VcAdapterTextForDisplay(c.Name, sizeof c.Name); }
// The host file name field, cut at its first zero byte or at the field's end.
std::string SpecialFile(const FSA_CONTAINER_INFO& c) {
    return std::string(c.SpecialFile, strnlen(c.SpecialFile, sizeof c.SpecialFile));
}

// One member's line: bus, ID and LUN; then start and size, joined by "!" when its partition is
// dead and by ":" otherwise; then, on full rows, the state, flag, task, entry and date columns. A
// zero start on a container that is not legacy is shown as missing, with no other columns. Bus 255
// prints as "?". Progress is divided by 10, so 455 shows as 45%. The year is printed modulo 100.
// The boot column appears only off Unix hosts, as in the heading.
void MemberColumns(std::string& out, const VC_CTR_LIST_LAYOUT& layout, const VC_CTR_ROW& row, size_t i) {
    const FSA_CONTAINER_INFO& c = row.info;
    const FSA_STORAGE_DEVICE_SPACE& m = row.members[i].space;
    if (m.start == 0 && c.Type != FSA_CT_LEGACY) {
        out += "  --- Missing ---\n";
        return;
    }
    if (m.device.scsi.bus == 255) out += "?:";
    else Appendf(out, "%1d:", m.device.scsi.bus);
    Appendf(out, "%02d:", m.device.scsi.target);
    Appendf(out, "%1d ", m.device.scsi.lun);
    const bool dead = i < row.deadMember.size() && row.deadMember[i];
    Appendf(out, "%6s%s%6s ", Size(m.start, 1).c_str(), dead ? "!" : ":", Size(m.size, 1).c_str());
    if (row.rowKind & VC_ROW_FULL) {
        const int kind = row.rowKind & VC_ROW_KIND_MASK;
        Appendf(out, "%s ", VcContainerStateWord(row));
        Appendf(out, "%s ", c.IsReadOnly && kind != VC_ROW_MEMBER ? "RO" : "  ");
        Appendf(out, "%s ", c.IsLocked ? "L " : "  ");
        if (!c.HasFamily || row.taskCount == 0) {
            out += "             ";
        } else {
            out += VcContainerTaskWord(row.taskFunction);
            if (row.taskProgressKnown) Appendf(out, " %3d%% ", static_cast<int>(row.taskProgress / 10));
            else out += "      ";  // the task left the list before its progress was read
        }
        Appendf(out, "  %2d ", static_cast<int>(i));
        Appendf(out, " %02d%02d%02d %02d:%02d:%02d", c.CreationMonth, c.CreationDay, c.CreationYear % 100,
                c.CreationHour, c.CreationMinute, c.CreationSecond);
        if (!layout.unixHost) out += c.IsSystemBootDevice ? "   X   " : "       ";
        out += c.IsSystemDevice ? "    X   " : "        ";
    }
    out += "\n";
}

}  // namespace

// ---- words -----------------------------------------------------------------------------------

const char* VcContainerUsageWord(unsigned usage) {
    switch (usage) {
    case 0: return "None    ";
    case 2: return "MultPart";
    case 3: return "UnCfged ";
    case 4: return "Unknown ";
    case 6: return "DeadSnp ";
    case 7: return "NTFS    ";
    case 8: return "FAT     ";
    case 10: return "Unknown ";
    case 11: return "Netware ";
    case 12: return "Valid   ";
    case 13: return "Open    ";
    case 14: return "Deleted ";
    case 15: return "FAT32   ";
    case 16: return "UnMap'd ";
    case 17: return "Unknown ";
    default: return "??????  ";
    }
}

// Words are 7 characters wide for the Task column; a function not listed gives an empty string.
const char* VcContainerTaskWord(unsigned function) {
    switch (function) {
    case 0: return "Zero   ";
    case 1: return "Verify ";
    case 2: return "Exer   ";
    case 3: return "Clear  ";
    case 4: return "Copy   ";
    case 5: return "Create ";
    case 7: return "Scrub  ";
    case 8: return "Rebuild";
    case 9: return "Scrub  ";
    case 12: return "VfyRepl";
    case 14: return "Reconfg";
    case 15: return "FmtNTFS";
    case 16: return "FmtFAT ";
    case 17: return "Rebuild";
    case 18: return "SS updt";
    case 20: return "Unknown";
    default: return "";
    }
}

// Precedence: a snapshot pair's word first, with MirrorState 1 choosing the "Crt" form; then the
// family role; then unprotected and mirror-snapshot flags; then the mirror state; otherwise
// blanks.
const char* VcContainerStateWord(const VC_CTR_ROW& row) {
    const FSA_CONTAINER_INFO& c = row.info;
    switch (row.rowKind & VC_ROW_PAIR_MASK) {
    case VC_ROW_SNAPPED: return c.MirrorState == 1 ? "SnpdCrt" : "Snapped";
    case VC_ROW_SNAPSHOT: return c.MirrorState == 1 ? "SnpCrt " : "SnpShot";
    default: break;
    }
    switch (c.FamilyRole) {
    case 3: return "Dest   ";
    case 2: return "Source ";
    case 4: return "Copy   ";
    case 5: return "Raid5  ";
    case 7: return "Temp   ";
    default: break;
    }
    if (c.IsUnprotected) return "UnProt ";
    if (c.IsMirrorSnapshot) return "MirSnap";
    switch (c.MirrorState) {
    case 1: return "Create ";
    case 2: return "Broken ";
    case 3: return "Merge  ";
    case 4: return "Normal ";
    default: return "       ";
    }
}

// ---- heading and rows ----------------------------------------------------------------------

std::string VcFormatContainerListHeading(const VC_CTR_LIST_LAYOUT& layout, int full) {
    // The three lines grow side by side so that names, dashes and row columns line up: the drive
    // column on NT hosts, the partner column when NT meets a clustering adapter, and the boot
    // column only off Unix. oemFlavour 3 labels Chunk with B:ID:L, 1 and 4 label Stripe with
    // C:ID:L, and any other flavour gets only the dashes. "%%" prints one "%" because Appendf is
    // printf-formatted.
    std::string l1, l2, l3;
    if (layout.ntHost) {
        Appendf(l1, "   ");
        Appendf(l2, "Dr ");
        Appendf(l3, "-- ");
    }
    if (layout.clusteringAdapter && layout.ntHost) {
        Appendf(l1, "Cluster ");
        Appendf(l2, "Partner ");
        Appendf(l3, "------- ");
    }
    if (layout.oemFlavour == 3) {
        Appendf(l1, "Num          Total  Oth Chunk          Scsi   Partition    ");
        Appendf(l2, "Label Type   Size   Ctr Size   Usage   B:ID:L Offset:Size  ");
    } else if (layout.oemFlavour == 1 || layout.oemFlavour == 4) {
        Appendf(l1, "Num          Total  Oth Stripe          Scsi   Partition    ");
        Appendf(l2, "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size  ");
    }
    Appendf(l3, "----- ------ ------ --- ------ ------- ------ -------------");
    if (full) {
        Appendf(l1, "                                  Creation       ");
        Appendf(l2, " State   RO Lk Task    Done%%  Ent Date   Time    ");
        Appendf(l3, " ------- -- -- ------- ------ --- ------ --------");
        if (!layout.unixHost) {
            Appendf(l1, " Boot  ");
            Appendf(l2, " Device");
            Appendf(l3, " ------");
        }
        Appendf(l1, " System");
        Appendf(l2, "  Files");
        Appendf(l3, " ------");
    }
    return l1 + "\n" + l2 + "\n" + l3 + "\n";
}

std::string VcFormatContainerRow(const VC_CTR_LIST_LAYOUT& layout, const VC_CTR_ROW& row) {
    const FSA_CONTAINER_INFO& c = row.info;
    const int kind = row.rowKind & VC_ROW_KIND_MASK;
    const int pair = row.rowKind & VC_ROW_PAIR_MASK;
    const int pairNumber = (row.rowKind >> VC_ROW_PAIR_SHIFT) & 0xFF;
    const bool starred = c.IsSystemBootDevice || c.IsSystemDevice;
    std::string out;

    // The partner column shows the position of the container's serial among the first 64 clustered
    // serials, or "unknown" if it is not there.
    if (layout.ntHost) {
        if (c.DriveLetter) Appendf(out, "%c: ", c.DriveLetter);
        else out += "   ";
        if (layout.clusteringAdapter) {
            int index = -1;
            for (size_t i = 0; i < layout.clusteredSerials.size() && i < 64; ++i)
                if (layout.clusteredSerials[i] == c.Container.serial) {
                    index = static_cast<int>(i);
                    break;
                }
            if (index >= 0) Appendf(out, "  %2d    ", index);
            else out += "unknown ";
        }
    }

    // Member rows are indented. Pair rows show the pair number before the container's own: a
    // snapshot 7 over base 2 shows " 7+ 2 ", or " 7* 2 " on a system or boot device.
    if (pair == 0) {
        if (kind == VC_ROW_MEMBER) Appendf(out, "  %2d  ", Number(c.Container));
        else if (starred) Appendf(out, "%2d*   ", Number(c.Container));
        else Appendf(out, "%2d    ", Number(c.Container));
    } else if (starred) {
        Appendf(out, "%2d*%2d ", pairNumber, Number(c.Container));
    } else {
        Appendf(out, "%2d+%2d ", pairNumber, Number(c.Container));
    }
    out += VcContainerTypeWord(c.Type);
    Appendf(out, " %6s ", Size(c.Size, 1).c_str());
    if (kind == VC_ROW_MEMBER || IsNone(c.MirrorOther)) out += "    ";
    else Appendf(out, "%2d  ", Number(c.MirrorOther));
    if (c.ChunkSize != 0) Appendf(out, "%6s ", Size(c.ChunkSize, 0).c_str());
    else out += "       ";
    if (kind == VC_ROW_MEMBER) out += "        ";
    else if (layout.ntHost && c.Usage == 2 && row.dynamicDisk) out += "Dynamic ";
    else out += VcContainerUsageWord(c.Usage);

    // The label line: the host special file (Unix hosts, unless QA testing
    // hides it) and the label.
    const std::string special = SpecialFile(c);
    // With a host file name, the label line is due only on Unix hosts outside QA testing;
    // otherwise it is due when the label is not empty and the row asks for it. The file name
    // itself goes into the text only on Unix hosts.
    const bool labelDue = !special.empty() ? (layout.unixHost && !layout.qaTesting)
                                           : (!Label(c).empty() && row.withLabel);
    std::string labelText;
    if (layout.unixHost && !special.empty()) Appendf(labelText, "%-20.20s ", special.c_str());
    if (row.withLabel) labelText += Label(c);
    const std::string leftStart = layout.ntHost ? "    " : " ";

    if (!c.HasDeviceMembers) {
        if (labelDue) out += "\n" + leftStart + labelText;
        return out;
    }

    // Where member columns begin on continuation lines, matching the width of the leading columns
    // for each host kind.
    const int width = layout.ntHost ? (layout.clusteringAdapter ? 50 : 42) : 39;
    bool labelWritten = false;
    for (size_t i = 0; i < row.members.size(); ++i) {
        if (i > 0) {
            std::string left = leftStart;
            // The label line shares the second member's line; with one member, or none, it follows
            // on its own line.
            if (i == 1 && labelDue) {
                left += labelText;
                labelWritten = true;
            }
            out += VcInColumns(left, static_cast<size_t>(width));
        }
        MemberColumns(out, layout, row, i);
    }
    // A row with no member entries still ends its line.
    if (row.members.empty()) out += "\n";
    if (labelDue && !labelWritten) out += leftStart + labelText + "\n";
    return out;
}

// Items are formatted in the order they were collected, with one heading for each HEADING item.
std::string VcFormatContainerList(const VC_CTR_LIST_LAYOUT& layout, int full,
                                  const std::vector<VC_CTR_LIST_ITEM>& items) {
    std::string out;
    for (const VC_CTR_LIST_ITEM& item : items) {
        switch (item.kind) {
        case VC_CTR_LIST_ITEM::HEADING: out += VcFormatContainerListHeading(layout, full); break;
        case VC_CTR_LIST_ITEM::ROW: out += VcFormatContainerRow(layout, item.row); break;
        case VC_CTR_LIST_ITEM::TEXT: out += item.text; break;
        }
    }
    return out;
}

// ---- the library as the listing's source ------------------------------------------------------

FSA_STATUS VcLibraryContainerSource::ContainerInfo(int next, const tag_FSA_CONTAINER* container,
                                                   FSA_CONTAINER_INFO* info, unsigned length) {
    // Each source call forwards to the library with the adapter handle the source was built with.
    return FsaGetContainerInfo(VcHandle(handle_), next, container, info, length);
}

FSA_STATUS VcLibraryContainerSource::PartitionInfo(const FSA_PARTITION& partition, FSA_PARTITION_INFO* info) {
    return FsaGetFsaPartitionInfo(VcHandle(handle_), 0, &partition, info);
}

FSA_STATUS VcLibraryContainerSource::TaskList(const tag_FSA_CONTAINER& owner, FSA_TASK_DESCRIPTOR* list,
                                              unsigned* count, unsigned length) {
    return FsaGetTaskList(VcHandle(handle_), nullptr, &owner, list, count, length);
}

FSA_STATUS VcLibraryContainerSource::TaskDetails(uint32_t taskId, FSA_TASK_INFO* info) {
    return FsaGetTaskDetails(VcHandle(handle_), taskId, info);
}

// ---- collection ------------------------------------------------------------------------------

namespace {

// One container record with room for every member the library hands back.
struct CtrRecord {
    // Aligned so the bytes can be read as the record; member entries follow the fixed part at
    // FSA_CONTAINER_INFO_FIXED.
    alignas(8) unsigned char bytes[FSA_CONTAINER_INFO_BUFFER];
    FSA_CONTAINER_INFO& info() { return *reinterpret_cast<FSA_CONTAINER_INFO*>(bytes); }
    const FSA_CONTAINER_MEMBER& member(unsigned i) const {
        return *reinterpret_cast<const FSA_CONTAINER_MEMBER*>(bytes + FSA_CONTAINER_INFO_FIXED +
                                                              i * sizeof(FSA_CONTAINER_MEMBER));
    }
    // Member entries the record holds, whatever count it claims.
    unsigned memberCount() {
        unsigned n = info().MemberCount;
        return n < FSA_CONTAINER_INFO_MAX_MEMBERS ? n : FSA_CONTAINER_INFO_MAX_MEMBERS;
    }
};

class Collector {
public:
    explicit Collector(VcContainerListSource& source) : source_(source) {}

    VC_CTR_LIST_RESULT result;

    // Zeroed first, so fields the library leaves unwritten read as 0 rather than as an earlier
    // record's values.
    FSA_NODISCARD FSA_STATUS Query(int next, const tag_FSA_CONTAINER* container, CtrRecord& out) {
        std::memset(out.bytes, 0, sizeof out.bytes);
        return source_.ContainerInfo(next, container, &out.info(), FSA_CONTAINER_INFO_BUFFER);
    }

    // A query of a member, base or partner: its failure ends the listing.
    FSA_NODISCARD bool QueryOrFail(const tag_FSA_CONTAINER& container, CtrRecord& out) {
        FSA_STATUS status = Query(0, &container, out);
        if (status != 1) {
            result.failure = status;
            // A member, base or partner the listing was led to is gone.
            if (status == FSA_STS_NO_SUCH_CONTAINER) result.changed = true;
        }
        return status == 1;
    }

    void Text(const char* text) {
        VC_CTR_LIST_ITEM item;
        item.kind = VC_CTR_LIST_ITEM::TEXT;
        item.text = text;
        result.items.push_back(std::move(item));
    }

    void Heading() {
        VC_CTR_LIST_ITEM item;
        item.kind = VC_CTR_LIST_ITEM::HEADING;
        result.items.push_back(std::move(item));
    }

    // One container's row with the partition and task facts its columns
    // need. False (the listing's failure set) when a member's partition
    // could not be read: its state would be a guess.
    FSA_NODISCARD bool DoShowContainerEntry(CtrRecord& record, int rowKind, int withLabel) {
        VC_CTR_LIST_ITEM item;
        item.kind = VC_CTR_LIST_ITEM::ROW;
        VC_CTR_ROW& row = item.row;
        FSA_CONTAINER_INFO& c = record.info();
        std::memcpy(&row.info, &c, sizeof row.info);
        row.rowKind = rowKind;
        row.withLabel = withLabel;
        const unsigned n = record.memberCount();
        row.members.assign(n, FSA_CONTAINER_MEMBER{});
        row.deadMember.assign(n, 0);
        for (unsigned i = 0; i < n; ++i) row.members[i] = record.member(i);
        row.info.MemberCount = n;
        if (c.HasDeviceMembers) {
            for (unsigned i = 0; i < n; ++i) {
                const FSA_STORAGE_DEVICE_SPACE& m = row.members[i].space;
                if (m.start == 0 && c.Type != FSA_CT_LEGACY) continue;  // shown as missing
                FSA_PARTITION_INFO partition;
                const FSA_STATUS read = source_.PartitionInfo(m, &partition);
                if (read != 1) {
                    result.failure = read;
                    // The member's partition the record named is gone.
                    if (read == kStsNoMorePartitions) result.changed = true;
                    return false;
                }
                if (partition.State == kPartitionDead) row.deadMember[i] = 1;
            }
            if ((rowKind & VC_ROW_FULL) && c.HasFamily) CollectTask(row);
        }
        // Only NT hosts ask whether a container holds a dynamic disk; on
        // this platform the library answers that query with a fixed
        // failure, so the row never shows one.
        row.dynamicDisk = 0;
        result.items.push_back(std::move(item));
        return true;
    }

    // A reconfiguration partner and, for a partner made of containers, its
    // members. False after a failed query.
    FSA_NODISCARD bool DisplayMorphContainer(const tag_FSA_CONTAINER& partner, uint32_t kind, int rowKind) {
        if (IsNone(partner)) return true;
        std::unique_ptr<CtrRecord> p(new CtrRecord);
        if (!QueryOrFail(partner, *p)) return false;
        p->info().FamilyRole = kind;
        if (!DoShowContainerEntry(*p, (rowKind & ~VC_ROW_KIND_MASK) | VC_ROW_CONTAINER, 0)) return false;
        if (p->info().HasDeviceMembers) return true;
        Text("\n");
        std::unique_ptr<CtrRecord> m(new CtrRecord);
        for (unsigned i = 0; i < p->memberCount(); ++i) {
            const tag_FSA_CONTAINER& tag = p->member(i).container;
            if (IsNone(tag)) {
                Text("     --  No primary container available (unconfigured container)\n");
                continue;
            }
            if (!QueryOrFail(tag, *m)) return false;
            if (m->info().FamilyRole == 0) m->info().FamilyRole = p->info().FamilyRole;
            if (!ShowMember(*m, rowKind)) return false;
        }
        return true;
    }

    // A member under a multilevel container or partner.
    FSA_NODISCARD bool ShowMember(CtrRecord& member, int rowKind) {
        // A member with a family role is shown as a container row and keeps the pair bits; any
        // other member is shown as a member row without them.
        if (member.info().FamilyRole != 0)
            return DoShowContainerEntry(member, (rowKind & ~VC_ROW_KIND_MASK) | VC_ROW_CONTAINER, 0);
        return DoShowContainerEntry(member, (rowKind & ~(VC_ROW_KIND_MASK | VC_ROW_PAIR_MASK)) | VC_ROW_MEMBER, 0);
    }

private:
    // Roles 2, 3, 4 and 7 take their tasks from the family head, and all others from the container
    // itself. Status 5 is accepted as well as 1. Only the first task is shown, and if its details
    // fail, the progress stays unknown and shows as blanks.
    void CollectTask(VC_CTR_ROW& row) {
        const FSA_CONTAINER_INFO& c = row.info;
        const uint32_t role = c.FamilyRole;
        const tag_FSA_CONTAINER owner = (role == 2 || role == 3 || role == 4 || role == 7) ? c.FamilyHead : c.Container;
        FSA_TASK_DESCRIPTOR tasks[kTaskRoom / sizeof(FSA_TASK_DESCRIPTOR)];
        unsigned count = 0;
        FSA_STATUS status = source_.TaskList(owner, tasks, &count, kTaskRoom);
        if (status != 1 && status != 5) return;
        row.taskCount = count;
        if (count == 0) return;
        row.taskFunction = tasks[0].function;
        FSA_TASK_INFO details;
        if (source_.TaskDetails(tasks[0].taskId, &details) == 1) {
            row.taskProgressKnown = 1;
            row.taskProgress = details.progress;
        }
    }

    VcContainerListSource& source_;
};

}  // namespace

// A single container is one query with next 0. A full list starts with next 1 and no tag, and each
// later query passes the tag just shown. A record that is not plain, under reconfiguration or a
// snapshot pair adds no row.
VC_CTR_LIST_RESULT VcCollectContainerList(VcContainerListSource& source, const tag_FSA_CONTAINER* container,
                                          int full) {
    Collector k(source);
    const bool single = container != nullptr;
    int rowKind = full ? VC_ROW_FULL : 0;
    bool headingWritten = false;
    tag_FSA_CONTAINER id{};
    bool haveId = false;
    if (single) {
        id = *container;
        haveId = true;
    }
    std::unique_ptr<CtrRecord> rec(new CtrRecord), base(new CtrRecord), member(new CtrRecord);

    for (;;) {
        FSA_STATUS status = k.Query(single ? 0 : 1, haveId ? &id : nullptr, *rec);
        if (status != 1) {
            // The end of the walk, or a container that is not there, ends
            // the listing quietly; any other failure is reported.
            if (status != (single ? FSA_STS_NO_SUCH_CONTAINER : kStsNoMoreContainers)) k.result.failure = status;
            break;
        }
        if (!headingWritten) {
            k.Heading();
            headingWritten = true;
        }

        CtrRecord* shown = rec.get();
        bool pairShown = false;
        tag_FSA_CONTAINER pairId{};
        const uint32_t type = rec->info().Type;
        // A snapshot or its source is shown through its base, member 0, with the snapshot's usage,
        // drive letter and read-only flag. MirrorOther becomes the snapshot partner, so the Oth
        // column shows it, and LinkedContainer is emptied so the base passes the plain-container
        // test below. The pair bits carry the snapshot's id, cut to 8 bits.
        if (type == FSA_CT_SNAPSHOT_SOURCE || type == FSA_CT_SNAPSHOT) {
            // Shown through its base container, the first member entry.
            const FSA_CONTAINER_INFO& r = rec->info();
            tag_FSA_CONTAINER baseId = rec->member(0).container;
            if (!k.QueryOrFail(baseId, *base)) return k.result;
            FSA_CONTAINER_INFO& b = base->info();
            b.Usage = r.Usage;
            b.DriveLetter = r.DriveLetter;
            b.IsReadOnly = r.IsReadOnly;
            b.MirrorOther = r.SnapshotPartner;
            b.LinkedContainer.id = kNone;
            rowKind |= (type == FSA_CT_SNAPSHOT_SOURCE ? VC_ROW_SNAPPED : VC_ROW_SNAPSHOT) |
                       static_cast<int>((r.Container.id & 0xFF) << VC_ROW_PAIR_SHIFT);
            pairShown = true;
            pairId = r.Container;
            shown = base.get();
        }

        FSA_CONTAINER_INFO& c = shown->info();
        if (c.FamilyRole == 1) {
            // Under reconfiguration: the container, then its partners.
            if (!k.DoShowContainerEntry(*shown, (rowKind & ~VC_ROW_KIND_MASK) | VC_ROW_CONTAINER, 1)) return k.result;
            k.Text("\n");
            const tag_FSA_CONTAINER dest = c.FamilyDest, source_ = c.FamilySource, temp = c.FamilyTemp,
                                    copy = c.FamilyCopy, raid5 = c.FamilyRaid5;
            // The destination is always shown; the source, temp, copy and RAID-5 partners only on
            // full listings.
            if (!k.DisplayMorphContainer(dest, 3, rowKind)) return k.result;
            if (full) {
                if (!k.DisplayMorphContainer(source_, 2, rowKind)) return k.result;
                if (!k.DisplayMorphContainer(temp, 7, rowKind)) return k.result;
                if (!k.DisplayMorphContainer(copy, 4, rowKind)) return k.result;
                if (!k.DisplayMorphContainer(raid5, 5, rowKind)) return k.result;
            }
            k.Text("\n");
        } else if (IsNone(c.LinkedContainer) && c.FamilyRole == 0) {
            if (c.HasDeviceMembers) {
                if (!k.DoShowContainerEntry(*shown, (rowKind & ~VC_ROW_KIND_MASK) | VC_ROW_PRIMARY, 1)) return k.result;
            } else {
                // Made of containers: a container whose first configured
                // member is being reconfigured shows as that partner.
                bool written = true;
                // Only the first configured member is queried. If it has a family source, the
                // container and its members are not shown.
                for (unsigned i = 0; i < shown->memberCount(); ++i) {
                    const tag_FSA_CONTAINER& tag = shown->member(i).container;
                    if (IsNone(tag)) continue;
                    if (!k.QueryOrFail(tag, *member)) return k.result;
                    if (!IsNone(member->info().FamilySource)) written = false;
                    break;
                }
                if (written) {
                    if (!k.DoShowContainerEntry(*shown, (rowKind & ~VC_ROW_KIND_MASK) | VC_ROW_CONTAINER, 1))
                        return k.result;
                    k.Text("\n");
                    for (unsigned i = 0; i < shown->memberCount(); ++i) {
                        const tag_FSA_CONTAINER tag = shown->member(i).container;
                        if (IsNone(tag)) {
                            k.Text("     --  No primary container available (unconfigured container)\n");
                            continue;
                        }
                        if (!k.QueryOrFail(tag, *member)) return k.result;
                        if (!k.ShowMember(*member, rowKind)) return k.result;
                    }
                    k.Text("\n");
                }
            }
        }

        // The walk goes on after the container that was asked about.
        if (pairShown) {
            // The walk goes on from the snapshot record, not from its base, and the pair bits are
            // cleared so the next row starts plain.
            id = pairId;
            rowKind &= ~(VC_ROW_PAIR_MASK | (0xFF << VC_ROW_PAIR_SHIFT));
        } else {
            id = c.Container;
        }
        haveId = true;
        if (single) return k.result;
    }
    // Written only when no heading was and the failure is still 1, for example when a full list
    // finds no containers at all.
    if (!headingWritten && k.result.failure == 1)
        k.Text(single ? "Container not found.\n" : "No containers found.\n");
    return k.result;
}

// ---- the command --------------------------------------------------------------------------

namespace {

VC_CTR_LIST_LAYOUT LayoutOf(CVornCmdCLI* cli) {
    VC_CTR_LIST_LAYOUT layout;
    const VC_ADAPTER_FACTS& g = cli->GetCommonInfo()->generalInfo;
    layout.ntHost = FsaIsNTOS(FsaGetOSType());
    // Feature bit 2 of the adapter marks a clustering adapter.
    layout.clusteringAdapter = (g.featureWord & 2) != 0;
    layout.oemFlavour = g.oemFlavour;
    layout.unixHost = !bPrintIfNotUnix();
    layout.qaTesting = vcos_IsQATesting();
    const uint32_t* serials = cli->GetClusteredSerials();
    layout.clusteredSerials.assign(serials, serials + cli->GetClusteredCount());
    return layout;
}

}  // namespace

int DoContainerList(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const int all = VcSwitch(params, "/all").On() ? 1 : 0;
    const int full = VcSwitch(params, "/full").On() ? 1 : 0;
    CParamContainer& given = static_cast<CParamContainer&>(params.P(0));

    // /all lists every container even when one is named.
    const bool single = given.Specified() && !all;
    tag_FSA_CONTAINER container{};
    if (single) {
        if (!FixUpExistingContainer(cli, given)) return 0;
        container = {given.GetContainerNumber(), given.GetContainerUid(), given.GetContainerSerialNumber()};
    }

    const VC_CTR_LIST_LAYOUT layout = LayoutOf(cli);
    VcLibraryContainerSource source(cli->GetCommonInfo()->adapterHandle);
    VC_CTR_LIST_RESULT result;
    // The collection runs as VcReadWhole's callback, returning its failure and reporting whether
    // it saw a change.
    const FSA_STATUS whole = VcReadWhole(cli->GetCommonInfo()->adapterHandle, [&](bool* changed) {
        result = VcCollectContainerList(source, single ? &container : nullptr, full);
        *changed = result.changed;
        return result.failure;
    });
    // A changed configuration reports only that status, with no listing text.
    if (whole == FSA_STS_CONFIGURATION_CHANGED) return FsaCheckStatus(whole, cli);
    // Whatever was collected is shown before any failure is reported, so a broken walk still shows
    // the rows read so far.
    VcShowText(cli, VcFormatContainerList(layout, full, result.items));
    if (result.failure != 1) return FsaCheckStatus(result.failure, cli);
    if (whole != 1) return FsaCheckStatus(whole, cli);
    return 1;
}
