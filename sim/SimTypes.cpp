/*
 * Turns replies and raw bytes into readable text. DescribeReply() walks a reply's pieces, formats
 * each through HexText() or EscapedText() and then adds what happens to the port; Bytes() joins
 * the same pieces without their timing.
 */
#include "sim/SimTypes.h"

const char* SimModeName(ESimMode mode) {
    return mode == ESimMode::Update ? "update" : "normal";
}

std::vector<std::uint8_t> CSimReply::Bytes() const {
    std::vector<std::uint8_t> all;
    for (const CPiece& piece : m_pieces) {
        all.insert(all.end(), piece.m_bytes.begin(), piece.m_bytes.end());
    }
    return all;
}

std::string HexText(const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

std::string EscapedText(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Where char is signed, FF would be -1 and give a negative index into kDigits; as 255 it
        // comes out as \xFF.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            // Doubled so that a backslash followed by r in the text differs from an escaped CR.
            out += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string DescribeReply(const CSimReply& reply, bool text) {
    std::string out;
    for (const CSimReply::CPiece& piece : reply.m_pieces) {
        if (!out.empty()) {
            out += " | ";
        }
        if (piece.m_pause.count() > 0) {
            out += "+" + std::to_string(piece.m_pause.count()) + " ms | ";
        }
        out += text ? "\"" + EscapedText(std::string(piece.m_bytes.begin(), piece.m_bytes.end())) +
                          "\""
                    : HexText(piece.m_bytes.data(), piece.m_bytes.size());
    }
    // Hex pieces with neither bytes nor pause leave the text empty too. A hang-up without any
    // piece reads "no reply + hang-up".
    if (out.empty()) {
        out = "no reply";
    }
    if (reply.m_portAction == EPortAction::Hangup) {
        out += " + hang-up";
    } else if (reply.m_portAction == EPortAction::Reset) {
        out += " + reset";
    }
    return out;
}
