// The SLATEC message package on libf2c formatted writes: lines are written
// with format "(A)" to the units of xeruni_.
#include "solvers/numerics/xerror.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "solvers/numerics/daux.h"
#include "solvers/numerics/libf2c_calls.h"

// Builds framed messages and writes them, wrapped, to the units of a shared list. xermsg_ composes
// the frame piece by piece and passes each piece through print to xerprn_, which asks xgetua_ for
// the units, cuts the text and calls writeLine once per piece and unit. A fatal level, or an
// invalid number or level, ends in xerhlt_ after the text is out. The list has static storage and
// so starts zeroed, which xgetua_ turns into the single unit 0; xsetua_ replaces it and reports a
// bad count through xermsg_.
XerrorUnits xeruni_;

namespace {
const fortran_integer kMaxUnits = 5;
const fortran_integer kMaxPrefix = 16;
const fortran_integer kMinWrap = 16;
const fortran_integer kMaxWrap = 132;
const fortran_integer kMaxNameLength = 16;
const fortran_integer kErrorMessageUnitIndex = 4;
const fortran_integer kWrap = 72;
const fortran_integer kWholePrefix = -1;
const fortran_integer kNoPrefix = 0;

char kLineFormat[] = "(a)";
char kIntegerFormat[] = "(i8)";
char kErrorNumberFormat[] = "('ERROR NUMBER = ',i8)";
char kNoText[] = "";

// LENGTH alone bounds the text, which needs no terminating null. libf2c keeps the current write in
// global state, so the three calls must stay together; e_wsfe ends the line.
void writeLine(fortran_integer unit, const char* text, fortran_integer length) {
    cilist control = {0, unit, 0, kLineFormat, 0};
    ftnint count = 1;
    s_wsfe(&control);
    do_fio(&count, const_cast<char*>(text), length);
    e_wsfe();
}

// Internal write of one integer with FORMAT into a text of WIDTH columns.
std::string formatInteger(char* format, fortran_integer width, fortran_integer value) {
    // WIDTH must equal the columns FORMAT produces. "(i8)" right-aligns: 7 becomes seven blanks
    // and the digit.
    std::string text(static_cast<size_t>(width), ' ');
    icilist control = {0, &text[0], 0, format, width, 1};
    ftnint count = 1;
    s_wsfi(&control);
    do_fio(&count, reinterpret_cast<char*>(&value), sizeof(integer));
    e_wsfi();
    return text;
}

// An NPREF of 0 drops the prefix, so a blank text then prints as a line of one blank.
void print(const char* prefix, fortran_integer npref, const std::string& text) {
    fortran_integer wrap = kWrap;
    xerprn_(prefix, &npref, text.data(), &wrap, static_cast<fortran_integer>(std::strlen(prefix)),
            static_cast<fortran_integer>(text.size()));
}

// Length of the next piece of at most WRAP characters starting at TEXT,
// cut back to end before the last blank among its characters 2..WRAP+1;
// DELTA becomes 1 when such a blank is skipped.
fortran_integer cutAtBlank(const char* text, fortran_integer wrap, fortran_integer* delta) {
    *delta = 0;
    // Starting at WRAP+1 lets a full piece stand when a blank follows it: with WRAP 16 and a blank
    // at character 17 the piece keeps 16. The caller must therefore have WRAP+1 characters left.
    // Stopping at 2 keeps the piece from being empty.
    for (fortran_integer i = wrap + 1; i >= 2; --i) {
        if (text[i - 1] == ' ') {
            *delta = 1;
            return i - 1;
        }
    }
    // A word longer than WRAP is split; DELTA stays 0, so no character is lost.
    return wrap;
}
}  // namespace

int xgetua_(fortran_integer* iunita, fortran_integer* n) {
    // The default is stored in the shared list itself, not just in the result.
    if (xeruni_.n <= 0) {
        xeruni_.n = 1;
        xeruni_.units[0] = 0;
    }
    *n = xeruni_.n;
    for (fortran_integer i = 0; i < *n; ++i) iunita[i] = xeruni_.units[i];
    return 0;
}

int xsetua_(fortran_integer* iunita, fortran_integer* n) {
    // The check precedes the copy, so a refused count leaves the old list in force and the message
    // goes to its units.
    if (*n < 1 || *n > kMaxUnits) {
        const std::string text = "INVALID NUMBER OF UNITS, N = " + formatInteger(kIntegerFormat, 8, *n);
        fortran_integer nerr = 1;
        fortran_integer level = 2;
        xermsg_("SLATEC", "XSETUA", text.data(), &nerr, &level, 6, 6, static_cast<fortran_integer>(text.size()));
        return 0;
    }
    for (fortran_integer i = 0; i < *n; ++i) xeruni_.units[i] = iunita[i];
    xeruni_.n = *n;
    return 0;
}

int xerhlt_(const char* messg, fortran_integer messg_len) {
    (void)messg;
    (void)messg_len;
    // With length 0, libf2c prints no STOP line.
    s_stop(kNoText, 0);
    return 0;
}

int xerprn_(const char* prefix, fortran_integer* npref, const char* messg, fortran_integer* nwrap,
            fortran_integer prefix_len, fortran_integer messg_len) {
    // Working values and line buffer are static, so one call must finish before another begins.
    static fortran_integer units[kMaxUnits];
    static fortran_integer nunit, lpref, lwrap, lenmsg, nextc, lpiece, idelta, i;
    static char buffer[kMaxPrefix + kMaxWrap];

    xgetua_(units, &nunit);
    for (i = 0; i < nunit; ++i) {
        // The replacement is made in the local copy; the shared list keeps its 0.
        if (units[i] == 0) {
            fortran_integer index = kErrorMessageUnitIndex;
            units[i] = i1mach_(&index);
        }
    }

    lpref = *npref < 0 ? prefix_len : *npref;
    lpref = std::min(kMaxPrefix, std::min(lpref, prefix_len));
    std::memcpy(buffer, prefix, static_cast<size_t>(lpref));
    // The wrap width counts text only: a prefix of 4 and a wrap of 72 give lines of up to 76
    // columns, and the limits 16 and 132 fill the buffer exactly.
    lwrap = std::max(kMinWrap, std::min(kMaxWrap, *nwrap));

    lenmsg = messg_len;
    while (lenmsg > 0 && messg[lenmsg - 1] == ' ') --lenmsg;
    if (lenmsg == 0) {
        buffer[lpref] = ' ';
        for (i = 0; i < nunit; ++i) writeLine(units[i], buffer, lpref + 1);
        return 0;
    }

    nextc = 1;
    while (nextc <= lenmsg) {
        const char* rest = messg + (nextc - 1);
        const fortran_integer restLength = lenmsg + 1 - nextc;
        const char* newline = nullptr;
        for (fortran_integer c = 0; c + 1 < restLength; ++c) {
            if (rest[c] == '$' && rest[c + 1] == '$') {
                newline = rest + c;
                break;
            }
        }
        // The 1-based position of "$$", or 0 when the rest has none.
        lpiece = newline ? static_cast<fortran_integer>(newline - rest) + 1 : 0;

        if (lpiece == 0) {
            idelta = 0;
            lpiece = std::min(lwrap, restLength);
            if (lpiece < restLength) lpiece = cutAtBlank(rest, lpiece, &idelta);
            nextc += lpiece + idelta;
        } else if (lpiece == 1) {
            // "$$" at the start of the rest: no line.
            nextc += 2;
            continue;
        } else if (lpiece > lwrap + 1) {
            // The marker lies beyond the wrap width, so the text is wrapped first and the marker
            // is left for a later pass.
            lpiece = cutAtBlank(rest, lwrap, &idelta);
            nextc += lpiece + idelta;
        } else {
            // For "AB$$CD" the position is 3: the piece is "AB" and nextc goes from 1 to 5, the
            // "C".
            lpiece = lpiece - 1;
            nextc += lpiece + 2;
        }
        std::memcpy(buffer + lpref, rest, static_cast<size_t>(lpiece));
        for (i = 0; i < nunit; ++i) writeLine(units[i], buffer, lpref + lpiece);
    }
    return 0;
}

int xermsg_(const char* librar, const char* subrou, const char* messg, fortran_integer* nerr,
            fortran_integer* level, fortran_integer librar_len, fortran_integer subrou_len,
            fortran_integer messg_len) {
    // Both limits fill the eight columns of the number format, the minus sign included.
    if (*nerr < -9999999 || *nerr > 99999999 || *nerr == 0 || *level < -1 || *level > 2) {
        print(" ***", kWholePrefix,
              "FATAL ERROR IN...$$ XERMSG -- INVALID ERROR NUMBER OR LEVEL$$ JOB ABORT DUE TO FATAL ERROR.");
        xerhlt_(" ***XERMSG -- INVALID INPUT", 27);
        return 0;
    }

    print(" ***", kWholePrefix,
          "MESSAGE FROM ROUTINE " + std::string(subrou, static_cast<size_t>(std::min(subrou_len, kMaxNameLength))) +
              " IN LIBRARY " + std::string(librar, static_cast<size_t>(std::min(librar_len, kMaxNameLength))) + ".");

    std::string levelText = *level <= 0 ? "INFORMATIVE MESSAGE," : *level == 1 ? "POTENTIALLY RECOVERABLE ERROR,"
                                                                               : "FATAL ERROR,";
    levelText += *level == 2 ? " PROGRAM ABORTED." : " PROGRAM CONTINUES.";
    print(" ***", kWholePrefix, levelText);

    print(" *  ", kWholePrefix, std::string(messg, static_cast<size_t>(messg_len)));

    // "ERROR NUMBER = " and the digits, without the blanks in between.
    const std::string numbered = formatInteger(kErrorNumberFormat, 23, *nerr);
    // The fixed text takes columns 0 to 14 and the number 15 to 22. For 7 the scan stops at 22,
    // giving "ERROR NUMBER = 7"; the bound keeps the last column.
    size_t firstDigit = 15;
    while (firstDigit < 22 && numbered[firstDigit] == ' ') ++firstDigit;
    print(" *  ", kWholePrefix, numbered.substr(0, 15) + numbered.substr(firstDigit));

    print(" *  ", kWholePrefix, " ");
    print(" ***", kWholePrefix, "END OF MESSAGE");
    print("    ", kNoPrefix, " ");

    if (*level == 2) {
        print(" ***", kWholePrefix, "JOB ABORT DUE TO FATAL ERROR.");
        xerhlt_(" ", 1);
    }
    return 0;
}
