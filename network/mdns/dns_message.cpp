#include "network/mdns/dns_message.h"

#include <map>

#include "network/base/ascii_case.h"
#include "network/base/byte_order.h"

namespace Quillbay::Network {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kRecordFixedBytes = 10;  // Type, class, TTL and data length.
constexpr std::uint16_t kTopClassBit = 0x8000;
// Compression offsets have 14 bits.
constexpr std::size_t kMaxCompressionOffset = 0x3FFF;
// Pointers that only go backwards cannot loop; the limit still bounds the work of a
// hostile chain of hops (a 255-byte name has at most 127 labels).
constexpr int kMaxPointerHops = 128;
constexpr std::uint32_t kMaxTtl = 0x7FFFFFFF;  // RFC 2181 8: larger values mean 0.

bool SameLabel(const std::string& a, const std::string& b) { return EqualsIgnoringAsciiCase(a, b); }

std::size_t WireLength(const DnsName& name) {
  std::size_t length = 1;
  for (const std::string& label : name) length += label.size() + 1;
  return length;
}

class Writer {
 public:
  std::vector<std::uint8_t> bytes;

  void U16(std::uint16_t value) { AppendBigEndian16(bytes, value); }
  void U32(std::uint32_t value) { AppendBigEndian32(bytes, value); }

  // Writes the name, pointing at an earlier copy of its longest known suffix.
  void Name(const DnsName& name, bool compress) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      const std::string key = SuffixKey(name, i);
      if (compress) {
        const auto found = offsets.find(key);
        if (found != offsets.end()) {
          U16(static_cast<std::uint16_t>(0xC000 | found->second));
          return;
        }
        if (bytes.size() <= kMaxCompressionOffset) offsets.emplace(key, bytes.size());
      }
      bytes.push_back(static_cast<std::uint8_t>(name[i].size()));
      bytes.insert(bytes.end(), name[i].begin(), name[i].end());
    }
    bytes.push_back(0);
  }

  void Record(const DnsRecord& record) {
    Name(record.name, true);
    U16(record.type);
    U16(static_cast<std::uint16_t>(record.rclass | (record.cacheFlush ? kTopClassBit : 0)));
    U32(record.ttl);
    const std::size_t lengthAt = bytes.size();
    U16(0);
    RecordData(record, true);
    const std::size_t length = bytes.size() - lengthAt - 2;
    bytes[lengthAt] = static_cast<std::uint8_t>(length >> 8);
    bytes[lengthAt + 1] = static_cast<std::uint8_t>(length);
  }

  void RecordData(const DnsRecord& record, bool compress) {
    switch (record.type) {
      case kDnsTypePtr:
        Name(record.target, compress);
        return;
      case kDnsTypeSrv:
        U16(record.priority);
        U16(record.weight);
        U16(record.port);
        Name(record.target, compress);
        return;
      case kDnsTypeTxt:
        if (record.strings.empty()) bytes.push_back(0);
        for (const std::string& text : record.strings) {
          bytes.push_back(static_cast<std::uint8_t>(text.size()));
          bytes.insert(bytes.end(), text.begin(), text.end());
        }
        return;
      default:
        bytes.insert(bytes.end(), record.data.begin(), record.data.end());
        return;
    }
  }

 private:
  static std::string SuffixKey(const DnsName& name, std::size_t from) {
    return DnsNameKey(DnsName(name.begin() + static_cast<std::ptrdiff_t>(from), name.end()));
  }

  std::map<std::string, std::size_t> offsets;  // Lower-case suffix text -> its offset.
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

  bool U16(std::uint16_t& value) {
    if (size - offset < 2) return false;
    value = ReadBigEndian16(data + offset);
    offset += 2;
    return true;
  }

  bool U32(std::uint32_t& value) {
    if (size - offset < 4) return false;
    value = ReadBigEndian32(data + offset);
    offset += 4;
    return true;
  }

  // Reads a name at the current offset and moves past it (past the first pointer, if any).
  bool Name(DnsName& name) {
    name.clear();
    std::size_t at = offset;
    std::size_t segmentStart = offset;  // First byte of the labels read since the last jump.
    std::size_t wireLength = 1;
    bool jumped = false;
    int hops = 0;
    for (;;) {
      if (at >= size) return false;
      const std::uint8_t length = data[at];
      if (length == 0) {
        if (!jumped) offset = at + 1;
        return true;
      }
      if ((length & 0xC0) == 0xC0) {
        if (size - at < 2) return false;
        const std::size_t target = ((length & 0x3F) << 8) | data[at + 1];
        // Before everything read so far: every hop lands earlier, so no chain comes round.
        if (target >= segmentStart || ++hops > kMaxPointerHops) return false;
        if (!jumped) offset = at + 2;
        jumped = true;
        at = target;
        segmentStart = target;
        continue;
      }
      if ((length & 0xC0) != 0) return false;  // 0x40 and 0x80 label types are obsolete.
      wireLength += length + 1u;
      if (wireLength > kMaxDnsNameWireBytes || size - at - 1 < length) return false;
      name.emplace_back(reinterpret_cast<const char*>(data + at + 1), length);
      at += 1u + length;
    }
  }

  bool Question(DnsQuestion& question) {
    std::uint16_t qclass = 0;
    if (!Name(question.name) || !U16(question.type) || !U16(qclass)) return false;
    question.unicastResponse = (qclass & kTopClassBit) != 0;
    question.qclass = qclass & ~kTopClassBit;
    return true;
  }

  bool Record(DnsRecord& record) {
    std::uint16_t rclass = 0;
    std::uint16_t length = 0;
    if (!Name(record.name) || !U16(record.type) || !U16(rclass) || !U32(record.ttl) ||
        !U16(length)) {
      return false;
    }
    record.cacheFlush = (rclass & kTopClassBit) != 0;
    record.rclass = rclass & ~kTopClassBit;
    if (record.ttl > kMaxTtl) record.ttl = 0;
    if (size - offset < length) return false;
    const std::size_t end = offset + length;
    if (!RecordData(record, end)) return false;
    return offset == end;
  }

  std::size_t Offset() const { return offset; }
  std::size_t Remaining() const { return size - offset; }

 private:
  bool RecordData(DnsRecord& record, std::size_t end) {
    switch (record.type) {
      case kDnsTypePtr:
        return Name(record.target) && offset <= end;
      case kDnsTypeSrv:
        return U16(record.priority) && U16(record.weight) && U16(record.port) &&
               Name(record.target) && offset <= end;
      case kDnsTypeTxt:
        if (end - offset > kMaxDnsTxtDataBytes) return false;
        while (offset < end) {
          const std::size_t length = data[offset++];
          if (end - offset < length) return false;
          record.strings.emplace_back(reinterpret_cast<const char*>(data + offset), length);
          offset += length;
        }
        return true;
      case kDnsTypeA:
      case kDnsTypeAaaa:
        if (end - offset != (record.type == kDnsTypeA ? 4u : 16u)) return false;
        [[fallthrough]];
      default:
        record.data.assign(data + offset, data + end);
        offset = end;
        return true;
    }
  }

  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset = 0;
};

bool ReadRecords(Reader& reader, std::uint16_t count, std::vector<DnsRecord>& records) {
  for (std::uint16_t i = 0; i < count; ++i) {
    // A record takes at least a one-byte name and its fixed fields; a count that cannot fit
    // is refused before anything is allocated for it.
    if (reader.Remaining() < 1 + kRecordFixedBytes) return false;
    DnsRecord record;
    if (!reader.Record(record)) return false;
    records.push_back(std::move(record));
  }
  return true;
}

}  // namespace

std::string DnsNameToText(const DnsName& name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i > 0) text += '.';
    for (const char c : name[i]) {
      if (c == '.' || c == '\\') text += '\\';
      text += c;
    }
  }
  return text;
}

std::optional<DnsName> DnsNameFromText(const std::string& text) {
  DnsName name;
  std::string label;
  bool escaped = false;
  bool labelDone = false;
  for (const char c : text) {
    if (escaped) {
      label += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '.') {
      if (label.empty()) return std::nullopt;
      name.push_back(std::move(label));
      label.clear();
      labelDone = true;
      continue;
    } else {
      label += c;
    }
    labelDone = false;
    if (label.size() > kMaxDnsLabelBytes) return std::nullopt;
  }
  if (escaped) return std::nullopt;
  if (!label.empty()) {
    name.push_back(std::move(label));
  } else if (!labelDone) {
    return std::nullopt;  // Empty text.
  }
  if (WireLength(name) > kMaxDnsNameWireBytes) return std::nullopt;
  return name;
}

bool SameDnsName(const DnsName& a, const DnsName& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameLabel(a[i], b[i])) return false;
  }
  return true;
}

std::string DnsNameKey(const DnsName& name) {
  std::string key = DnsNameToText(name);
  for (char& c : key) c = LowerAscii(c);
  return key;
}

bool DnsNameEndsWith(const DnsName& name, const DnsName& suffix) {
  if (suffix.size() > name.size()) return false;
  const std::size_t skip = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (!SameLabel(name[skip + i], suffix[i])) return false;
  }
  return true;
}

std::vector<std::uint8_t> EncodeDnsMessage(const DnsMessage& message) {
  Writer writer;
  writer.U16(message.id);
  writer.U16(message.flags);
  writer.U16(static_cast<std::uint16_t>(message.questions.size()));
  writer.U16(static_cast<std::uint16_t>(message.answers.size()));
  writer.U16(static_cast<std::uint16_t>(message.authorities.size()));
  writer.U16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const DnsQuestion& question : message.questions) {
    writer.Name(question.name, true);
    writer.U16(question.type);
    writer.U16(static_cast<std::uint16_t>(question.qclass |
                                          (question.unicastResponse ? kTopClassBit : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const DnsRecord& record : *section) writer.Record(record);
  }
  return std::move(writer.bytes);
}

std::optional<DnsMessage> DecodeDnsMessage(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kHeaderBytes) return std::nullopt;
  Reader reader(data, size);
  DnsMessage message;
  std::uint16_t counts[4] = {};
  if (!reader.U16(message.id) || !reader.U16(message.flags)) return std::nullopt;
  for (std::uint16_t& count : counts) reader.U16(count);
  for (std::uint16_t i = 0; i < counts[0]; ++i) {
    if (reader.Remaining() < 5) return std::nullopt;  // A one-byte name, type and class.
    DnsQuestion question;
    if (!reader.Question(question)) return std::nullopt;
    message.questions.push_back(std::move(question));
  }
  if (!ReadRecords(reader, counts[1], message.answers) ||
      !ReadRecords(reader, counts[2], message.authorities) ||
      !ReadRecords(reader, counts[3], message.additionals) || reader.Remaining() != 0) {
    return std::nullopt;
  }
  return message;
}

std::vector<std::uint8_t> RecordDataBytes(const DnsRecord& record) {
  Writer writer;
  writer.RecordData(record, false);
  return std::move(writer.bytes);
}

bool SameRecordData(const DnsRecord& a, const DnsRecord& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case kDnsTypePtr:
      return SameDnsName(a.target, b.target);
    case kDnsTypeSrv:
      return a.priority == b.priority && a.weight == b.weight && a.port == b.port &&
             SameDnsName(a.target, b.target);
    case kDnsTypeTxt:
      return RecordDataBytes(a) == RecordDataBytes(b);
    default:
      return a.data == b.data;
  }
}

bool SameRecord(const DnsRecord& a, const DnsRecord& b) {
  return a.type == b.type && a.rclass == b.rclass && SameDnsName(a.name, b.name) &&
         SameRecordData(a, b);
}

}  // namespace Quillbay::Network
