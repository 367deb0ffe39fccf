/*
 * Turns a message id and a list of values into finished text, in Polish for Describe and in
 * English for DescribeEnglish. Both take the template from one constant table, using the id itself
 * as the index, and pass it to FillPlaceholders, which puts the values in place of %1 to %9. That
 * lookup involves no search and no check at run time; it rests on two compile-time assertions that
 * the table has one entry for each id and keeps them in id order. The table is constant, so calls
 * need no particular order.
 */
#include "platform/error/messages.h"

#include <array>

#include "platform/text/cp852.h"

namespace platform {

using namespace platform::literals;

namespace {

// A new message needs an id and, at the same position, an entry here. Both texts of an entry are
// filled from the same list of values, so a given number must mean the same thing in each; the
// assertions below do not look at the texts. The English texts are plain ASCII and need no _cp.
// Some texts are worded to stand inside others: HeaderShort as %1 of TableDamaged reads
// "Uszkodzona tabela: plik jest krótszy niż nagłówek tabeli". The Polish Kind words are inflected
// to follow "typu", as in "typu znakowego".
constexpr std::array kEntries{
    MsgEntry{Msg::TableInUse, "the table is in use by another process", "Tabela jest używana przez inny program"_cp},
    MsgEntry{Msg::TableCannotOpen, "the table cannot be opened", "Nie można otworzyć tabeli"_cp},
    MsgEntry{Msg::TableHeaderUnreadable, "the table header cannot be read", "Nie można odczytać nagłówka tabeli"_cp},
    MsgEntry{Msg::TableDamaged, "damaged table: %1", "Uszkodzona tabela: %1"_cp},
    MsgEntry{Msg::TableBadDefinition, "cannot create the table: %1", "Nie można utworzyć tabeli: %1"_cp},
    MsgEntry{Msg::TableCannotCreate, "the table cannot be created", "Nie można utworzyć tabeli"_cp},
    MsgEntry{Msg::MemoCannotCreate, "the memo file %1 cannot be created", "Nie można utworzyć pliku memo %1"_cp},
    MsgEntry{Msg::TableHeaderUnwritable, "the table header cannot be written", "Nie można zapisać nagłówka tabeli"_cp},
    MsgEntry{Msg::TableReadOnly, "the table is open read-only", "Tabela jest otwarta tylko do odczytu"_cp},
    MsgEntry{Msg::TableNotOnDisk, "the table cannot be put on disk", "Nie można utrwalić tabeli na dysku"_cp},
    MsgEntry{Msg::TableFull, "the table is full", "Tabela jest pełna"_cp},
    MsgEntry{Msg::TableNeedsExclusive, "%1 needs the table open for exclusive use",
             "%1 wymaga tabeli otwartej na wyłączność"_cp},
    MsgEntry{Msg::NewTableCannotCreate, "the new table file cannot be created",
             "Nie można utworzyć nowego pliku tabeli"_cp},
    MsgEntry{Msg::NewTableUnwritable, "the new table file cannot be written", "Nie można zapisać nowego pliku tabeli"_cp},
    MsgEntry{Msg::TableNotReplaced, "the table cannot be replaced by its packed copy",
             "Nie można zastąpić tabeli jej spakowaną kopią"_cp},
    MsgEntry{Msg::NoFieldNumber, "no field number %1", "Tabela nie ma pola o numerze %1"_cp},
    MsgEntry{Msg::NoRecordForField, "no record to write field %1 into", "Brak rekordu, w którym można zapisać pole %1"_cp},
    MsgEntry{Msg::NumberTooWide, "the number %1 does not fit field %2 (%3 %4,%5)",
             "Liczba %1 nie mieści się w polu %2 (%3 %4,%5)"_cp},
    MsgEntry{Msg::MemoFieldUnwritable, "memo field %1 cannot be written", "Nie można zapisać pola memo %1"_cp},
    MsgEntry{Msg::ValueWrongType, "a value of type %1 does not fit field %2 of type %3",
             "Wartość typu %1 nie pasuje do pola %2 typu %3"_cp},
    MsgEntry{Msg::RecordUnreadable, "record %1 cannot be read", "Nie można odczytać rekordu %1"_cp},
    MsgEntry{Msg::RecordUnwritable, "record %1 cannot be written", "Nie można zapisać rekordu %1"_cp},
    MsgEntry{Msg::RecordsUnreadableFrom, "records from %1 on cannot be read", "Nie można odczytać rekordów od %1"_cp},
    MsgEntry{Msg::RecordsUnwritableFrom, "records from %1 on cannot be written", "Nie można zapisać rekordów od %1"_cp},
    MsgEntry{Msg::AppendedUnwritable, "appended records cannot be written", "Nie można zapisać dopisanych rekordów"_cp},

    MsgEntry{Msg::HeaderShort, "the file is shorter than a table header", "plik jest krótszy niż nagłówek tabeli"_cp},
    MsgEntry{Msg::HeaderLengthTooSmall, "header length %1 is too small", "długość nagłówka %1 jest za mała"_cp},
    MsgEntry{Msg::HeaderLengthPastEnd, "header length %1 runs past the end of the file (%2 bytes)",
             "długość nagłówka %1 wykracza poza koniec pliku (%2 bajtów)"_cp},
    MsgEntry{Msg::FieldListUnterminated, "the field list has no terminator", "lista pól nie ma znacznika końca"_cp},
    MsgEntry{Msg::FieldLengthZero, "field %1 has length 0", "pole %1 ma długość 0"_cp},
    MsgEntry{Msg::TableWithoutFields, "the table has no fields", "tabela nie ma pól"_cp},
    MsgEntry{Msg::HeaderWithoutBacklink, "the header has no room for the backlink",
             "w nagłówku brak miejsca na odsyłacz do bazy danych"_cp},
    MsgEntry{Msg::RecordLengthMismatch, "record length %1 does not match the fields (%2)",
             "długość rekordu %1 nie zgadza się z polami (%2)"_cp},
    MsgEntry{Msg::FileEndsInsideRecord, "the file ends inside record %1 (the header counts %2 records)",
             "plik kończy się wewnątrz rekordu %1 (nagłówek podaje %2 rekordów)"_cp},
    MsgEntry{Msg::FileHoldsFewerRecords, "the header counts %1 records but the file holds only %2",
             "nagłówek podaje %1 rekordów, a plik zawiera tylko %2"_cp},
    MsgEntry{Msg::FileHoldsMoreRecords, "the file holds %1 records but the header counts only %2",
             "plik zawiera %1 rekordów, a nagłówek podaje tylko %2"_cp},
    MsgEntry{Msg::InRecord, "record %1: %2", "rekord %1: %2"_cp},
    MsgEntry{Msg::MemoPointerNotNumber, "memo field %1 holds %2 where a block number belongs",
             "pole memo %1 zawiera %2 w miejscu numeru bloku"_cp},
    MsgEntry{Msg::MemoPointerPastEnd, "field %1 points to block %2, past the end of the memo file %3 (%4 bytes)",
             "pole %1 wskazuje blok %2, poza końcem pliku memo %3 (%4 bajtów)"_cp},
    MsgEntry{Msg::MemoPointerNoMemoFile, "field %1 points to block %2, but the memo file %3 does not exist",
             "pole %1 wskazuje blok %2, a plik memo %3 nie istnieje"_cp},
    MsgEntry{Msg::RecordCannotBeRead, "the record cannot be read", "nie można odczytać rekordu"_cp},

    MsgEntry{Msg::FieldBadLength, "field %1: length %2", "pole %1: długość %2"_cp},
    MsgEntry{Msg::FieldBadSize, "field %1: size %2,%3", "pole %1: rozmiar %2,%3"_cp},
    MsgEntry{Msg::FieldTypeCannotCreate, "field %1: type %2 cannot be created",
             "pole %1: nie można utworzyć pola typu %2"_cp},
    MsgEntry{Msg::FieldNameLength, "field name \"%1\" must have 1 to 10 characters",
             "nazwa pola \"%1\" musi mieć od 1 do 10 znaków"_cp},
    MsgEntry{Msg::FieldGivenTwice, "field %1 is given twice", "pole %1 podano dwa razy"_cp},
    MsgEntry{Msg::TableNeedsField, "a table needs at least one field", "tabela musi mieć co najmniej jedno pole"_cp},
    MsgEntry{Msg::RecordTooLong, "the record is longer than 65535 bytes", "rekord jest dłuższy niż 65535 bajtów"_cp},

    MsgEntry{Msg::MemoUnreadable, "the memo file cannot be read", "Nie można odczytać pliku memo"_cp},
    MsgEntry{Msg::MemoDamaged, "damaged memo file: %1", "Uszkodzony plik memo: %1"_cp},
    MsgEntry{Msg::MemoWithoutHeader, "damaged memo file: no header", "Uszkodzony plik memo: brak nagłówka"_cp},
    MsgEntry{Msg::MemoBlockSizeZero, "damaged memo file: block size 0", "Uszkodzony plik memo: rozmiar bloku 0"_cp},
    MsgEntry{Msg::MemoBlockPastEnd, "block %1 lies past the end of the memo file",
             "blok %1 leży poza końcem pliku memo"_cp},
    MsgEntry{Msg::MemoEntryWithoutHeader, "the entry at block %1 has no complete header",
             "wpis w bloku %1 nie ma pełnego nagłówka"_cp},
    MsgEntry{Msg::MemoBlockNotEntry, "block %1 does not start a memo entry",
             "blok %1 nie jest początkiem wpisu memo"_cp},
    MsgEntry{Msg::MemoEntryPastEnd, "the entry at block %1 runs past the end of the memo file",
             "wpis w bloku %1 wykracza poza koniec pliku memo"_cp},
    MsgEntry{Msg::MemoEntryUnreadable, "the entry at block %1 cannot be read",
             "nie można odczytać wpisu w bloku %1"_cp},
    MsgEntry{Msg::MemoTextUnreadable, "the text at block %1 cannot be read",
             "nie można odczytać tekstu w bloku %1"_cp},
    MsgEntry{Msg::MemoTextUnterminated, "the text at block %1 has no end mark before the end of the memo file",
             "tekst w bloku %1 nie ma znacznika końca przed końcem pliku memo"_cp},
    MsgEntry{Msg::ArchiveMemoCannotOpen, "the archive's memo file cannot be opened",
             "Nie można otworzyć pliku memo archiwum"_cp},
    MsgEntry{Msg::ArchiveMemoUnreadable, "the archive's memo file cannot be read",
             "Nie można odczytać pliku memo archiwum"_cp},
    MsgEntry{Msg::ArchiveMemoOtherBlockSize, "the archive's memo file has another block size than the table's",
             "Plik memo archiwum ma inny rozmiar bloku niż plik memo tabeli"_cp},
    MsgEntry{Msg::ArchiveMemoFieldNarrow, "memo field %1 is too narrow for block %2 of the archive's memo file",
             "Pole memo %1 jest za wąskie na numer bloku %2 pliku memo archiwum"_cp},
    MsgEntry{Msg::ArchiveMemoUnwritable, "the archive's memo file cannot be written",
             "Nie można zapisać pliku memo archiwum"_cp},
    MsgEntry{Msg::ArchiveOtherFields, "the archive's fields are not those of %1",
             "Pola archiwum są inne niż pola tabeli %1"_cp},
    MsgEntry{Msg::ArchiveRecordsUnreadable, "the archive's records cannot be read",
             "Nie można odczytać rekordów archiwum"_cp},
    MsgEntry{Msg::ArchiveUnwritable, "the archive cannot be written", "Nie można zapisać archiwum"_cp},
    MsgEntry{Msg::ArchiveNoteUnwritable, "the note of the archive cannot be written",
             "Nie można zapisać notatki archiwum"_cp},
    MsgEntry{Msg::ArchiveNotReplaced, "the archive cannot be replaced by its new content",
             "Nie można zastąpić archiwum jego nową zawartością"_cp},
    MsgEntry{Msg::ArchiveNoteUnreadable, "the note of the archive cannot be read",
             "Nie można odczytać notatki archiwum"_cp},
    MsgEntry{Msg::ArchiveNoteDamaged, "damaged note of the archive of %1", "Uszkodzona notatka archiwum tabeli %1"_cp},
    MsgEntry{Msg::ArchiveNewContentUnseen, "the archive's new content cannot be looked at",
             "Nie można sprawdzić nowej zawartości archiwum"_cp},
    MsgEntry{Msg::ArchiveNewContentMissing, "the archive's new content named in the note is missing",
             "Brak nowej zawartości archiwum wskazanej w notatce"_cp},
    MsgEntry{Msg::ArchiveNewContentNotRemoved, "the archive's unused new content cannot be removed",
             "Nie można usunąć nieużytej nowej zawartości archiwum"_cp},
    MsgEntry{Msg::ArchiveFolderNotOnDisk, "the archive's folder cannot be put on disk",
             "Nie można utrwalić na dysku katalogu archiwum"_cp},
    MsgEntry{Msg::ArchiveReadOnly, "the archive is read-only: the table is not changed",
             "Archiwum jest tylko do odczytu: tabela nie została zmieniona"_cp},
    MsgEntry{Msg::ArchiveUnseen, "the archive cannot be looked at", "Nie można sprawdzić archiwum"_cp},

    MsgEntry{Msg::AreaNotInUse, "the work area is not in use", "Obszar roboczy nie jest używany"_cp},
    MsgEntry{Msg::AreaTableInUse, "the table %1 (alias %2) is in use by another process",
             "Tabela %1 (alias %2) jest używana przez inny program"_cp},
    MsgEntry{Msg::AreaTableNotOpened, "the table %1 (alias %2) was not opened",
             "Tabela %1 (alias %2) nie została otwarta"_cp},
    MsgEntry{Msg::AreaRefusedFile, "%1: file %2",
             "%1: plik %2"_cp},
    MsgEntry{Msg::NoAlias, "no work area under the alias %1", "Brak obszaru roboczego o aliasie %1"_cp},
    MsgEntry{Msg::NoEngine, "no such table engine: %1", "Nie ma takiego sterownika tabel: %1"_cp},
    MsgEntry{Msg::DefaultEngine, "(the default)", "(domyślny)"_cp},
    MsgEntry{Msg::NoDefaultEngine, "there is no default table engine", "Brak domyślnego sterownika tabel"_cp},
    MsgEntry{Msg::AliasInUse, "the alias is in use already: %1", "Alias jest już używany: %1"_cp},
    MsgEntry{Msg::NoField, "the table has no field %1", "Tabela nie ma pola %1"_cp},

    MsgEntry{Msg::IndexInUse, "the index file is in use by another process",
             "Plik indeksu jest używany przez inny program"_cp},
    MsgEntry{Msg::IndexCannotOpen, "the index file cannot be opened", "Nie można otworzyć pliku indeksu"_cp},
    MsgEntry{Msg::IndexUnreadable, "the index file cannot be read", "Nie można odczytać pliku indeksu"_cp},
    MsgEntry{Msg::IndexDamaged, "damaged index file: %1", "Uszkodzony plik indeksu: %1"_cp},
    MsgEntry{Msg::IndexNotBuilt, "the index cannot be written: %1", "Nie można zapisać indeksu: %1"_cp},
    MsgEntry{Msg::IndexUnwritable, "the index file cannot be written", "Nie można zapisać pliku indeksu"_cp},
    MsgEntry{Msg::IndexOfOtherTable, "the index does not fit the table %1: %2", "Indeks nie pasuje do tabeli %1: %2"_cp},
    MsgEntry{Msg::IndexTagOfOtherTable, "the index does not fit the table %1: tag %2 (%3): %4",
             "Indeks nie pasuje do tabeli %1: znacznik %2 (%3): %4"_cp},
    MsgEntry{Msg::IndexKeyCount, "tag %1 has %2 keys, the table %3 records",
             "znacznik %1 ma %2 kluczy, a tabela %3 rekordów"_cp},
    MsgEntry{Msg::IndexPointsPastEnd, "tag %1 points at record %2, the table has %3 records",
             "znacznik %1 wskazuje rekord %2, a tabela ma %3 rekordów"_cp},
    MsgEntry{Msg::IndexReadOnly, "the index file is read-only", "Plik indeksu jest tylko do odczytu"_cp},
    MsgEntry{Msg::IndexUnseen, "the index file cannot be looked at", "Nie można sprawdzić pliku indeksu"_cp},
    MsgEntry{Msg::IndexMissing, "the index file does not exist", "Plik indeksu nie istnieje"_cp},
    MsgEntry{Msg::IndexExpressionUnevaluable, "the index expression cannot be evaluated: file %1, tag %2, expression %3 (%4)",
             "Nie można obliczyć wyrażenia indeksu: plik %1, znacznik %2, wyrażenie %3 (%4)"_cp},
    MsgEntry{Msg::NoActiveOrder, "no order is active", "Żaden indeks nie jest aktywny"_cp},
    MsgEntry{Msg::KeyOfOtherType, "the key is not of the order's type", "Klucz ma inny typ niż klucze indeksu"_cp},
    MsgEntry{Msg::FileUnwritable, "the file %1 cannot be written", "Nie można zapisać pliku %1"_cp},

    MsgEntry{Msg::FileExistenceUnknown, "cannot tell whether the file exists: %1",
             "Nie można sprawdzić, czy plik istnieje: %1"_cp},
    MsgEntry{Msg::FolderExistenceUnknown, "cannot tell whether the folder exists: %1",
             "Nie można sprawdzić, czy katalog istnieje: %1"_cp},
    MsgEntry{Msg::LinkTargetUnknown, "cannot tell where the link leads: %1",
             "Nie można sprawdzić, dokąd prowadzi dowiązanie: %1"_cp},
    MsgEntry{Msg::FolderNameIsDanglingLink, "the name of the folder is a link that leads nowhere: %1",
             "Nazwa katalogu jest dowiązaniem, które nigdzie nie prowadzi: %1"_cp},
    MsgEntry{Msg::FolderNameIsLinkToFile, "the name of the folder is a link that does not lead to a folder: %1",
             "Nazwa katalogu jest dowiązaniem, które nie prowadzi do katalogu: %1"_cp},
    MsgEntry{Msg::FolderNameIsNotFolder, "the name of the folder is not a folder: %1",
             "Nazwa katalogu nie wskazuje katalogu: %1"_cp},
    MsgEntry{Msg::FolderUnreadable, "the folder cannot be read: %1", "Nie można odczytać katalogu: %1"_cp},
    MsgEntry{Msg::NameDiffersInCaseOnly, "the name %1 matches names that differ only in case: %2",
             "Nazwa %1 pasuje do nazw, które różnią się tylko wielkością liter: %2"_cp},

    MsgEntry{Msg::SyntaxError, "Syntax error", "Błąd składni"_cp},
    MsgEntry{Msg::UndefinedFunction, "Undefined function", "Nieznana funkcja"_cp},
    MsgEntry{Msg::ExprSyntaxAt, "syntax error at position %1: %2",
             "błąd składni na pozycji %1: %2"_cp},
    MsgEntry{Msg::ExprEmpty, "syntax error: empty expression",
             "błąd składni: puste wyrażenie"_cp},
    MsgEntry{Msg::ExprUnterminatedString, "unterminated string",
             "niezamknięty tekst"_cp},
    MsgEntry{Msg::ExprUnexpectedCharacter, "unexpected character '%1'",
             "nieoczekiwany znak '%1'"_cp},
    MsgEntry{Msg::ExprUnexpected, "unexpected %1",
             "nieoczekiwany element %1"_cp},
    MsgEntry{Msg::ExprExpectedParen, "expected ')' instead of %1",
             "oczekiwano ')' zamiast %1"_cp},
    MsgEntry{Msg::ExprExpectedFieldAfterAlias, "expected a field name after '->'",
             "oczekiwano nazwy pola po '->'"_cp},
    MsgEntry{Msg::ExprEndToken, "end of expression",
             "koniec wyrażenia"_cp},
    MsgEntry{Msg::ExprStringToken, "string \"%1\"",
             "tekst \"%1\""_cp},
    MsgEntry{Msg::ExprForeignAlias, "alias %1 is not that of this table",
             "alias %1 nie jest aliasem tej tabeli"_cp},
    MsgEntry{Msg::ExprUnknownField, "unknown field %1",
             "nieznane pole %1"_cp},
    MsgEntry{Msg::ExprUnknownFunction, "unknown function %1()",
             "nieznana funkcja %1()"_cp},
    MsgEntry{Msg::ExprArgCount, "wrong number of arguments: %1() takes %2, got %3",
             "zła liczba argumentów: %1() przyjmuje %2, podano %3"_cp},
    MsgEntry{Msg::ExprArgRange, "%1 to %2",
             "od %1 do %2"_cp},
    MsgEntry{Msg::ExprArgumentKind, "argument error: %1 argument %2 must be %3, not %4",
             "błąd argumentu: %1, argument %2 musi być typu %3, a nie typu %4"_cp},
    MsgEntry{Msg::ExprOperandKind, "argument error: %1 on %2",
             "błąd argumentu: %1 dla wartości typu %2"_cp},
    MsgEntry{Msg::ExprOperandsKind, "argument error: %1 on %2 and %3",
             "błąd argumentu: %1 dla wartości typu %2 i typu %3"_cp},
    MsgEntry{Msg::ExprUnaryKind, "argument error: unary %1 on %2",
             "błąd argumentu: jednoargumentowy %1 dla wartości typu %2"_cp},
    MsgEntry{Msg::ExprConditionKind, "argument error: a condition must be logical, not %1",
             "błąd argumentu: warunek musi być typu logicznego, a nie typu %1"_cp},
    MsgEntry{Msg::ExprZeroDivisor, "zero divisor",
             "dzielenie przez zero"_cp},
    MsgEntry{Msg::ExprStringTooLong, "string too long: %1 of %2",
             "za długi tekst: %1 z %2"_cp},
    MsgEntry{Msg::KindCharacter, "character",
             "znakowego"_cp},
    MsgEntry{Msg::KindNumeric, "numeric",
             "numerycznego"_cp},
    MsgEntry{Msg::KindDate, "date",
             "data"_cp},
    MsgEntry{Msg::KindLogical, "logical",
             "logicznego"_cp},
    MsgEntry{Msg::KindNoValue, "no value",
             "nieokreślonego"_cp},
    MsgEntry{Msg::KindOther, "other",
             "innego"_cp},
};

// The array takes its size from the entries listed, so an id added without an entry, or an entry
// without an id, stops the build here. Without this, an id past the end of the table would make
// the lookups in Describe and DescribeEnglish read outside the array. The count alone does not
// show a swapped or repeated entry; InIdOrder covers that. kCount must stay the last enumerator
// for its value to be the number of ids.
static_assert(kEntries.size() == static_cast<std::size_t>(Msg::kCount), "one entry for each message id");

// Compares the id at each position with that position as a Msg value, and stops at the first that
// differs. With ids 0, 1 and 2, the entries 0, 2, 1 pass the count check but fail here at i = 1,
// and so do 0, 0, 2, where one id is given twice and another left out. It is constexpr so that the
// assertion below can run it during the build.
constexpr bool InIdOrder() {
  for (std::size_t i = 0; i < kEntries.size(); ++i)
    if (kEntries[i].id != static_cast<Msg>(i)) return false;
  return true;
}
// Together with the count this proves that each id below kCount has exactly one entry, at the
// index equal to its value. An entry out of place would otherwise compile and give a wrong text
// for a correct id, with no sign of it at run time.
static_assert(InIdOrder(), "the entries stand in the order of their ids");

}  // namespace

// Hands out a view of the table itself, not a copy. The array has static storage, so the span
// stays valid for the whole run, and its elements are const. A caller may rely on position i
// holding the entry whose id has the value i.
std::span<const MsgEntry> MessageCatalogue() { return kEntries; }

// Copies the text from left to right and swaps each placeholder for its value in a single pass.
// Inserted values are not scanned again, so a file name that contains "%1" comes out as it is. A
// number may occur more than once or out of order, since values are picked by number. With the
// values 123.456, PRICE, N, 6 and 2, the ending "field %2 (%3 %4,%5)" becomes "field PRICE (N
// 6,2)". Values are copied byte for byte, so they must already be in the encoding of the text. The
// views need to live only until the call returns, as the result owns its characters.
std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  // The 32 is room for the values, not a limit: longer ones make the string grow, at the price of
  // another allocation.
  out.reserve(text.size() + 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The length is tested before the next character is read, so a percent sign at the very end is
    // copied as plain text. Only one digit from 1 to 9 counts: "%0" and "%x" stay as they are, and
    // "%10" is the first value followed by a 0. The comparison is by bytes, which holds for CP852
    // because it uses one byte for each character and keeps ASCII in its lower half.
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // Placeholders count from 1 and the list from 0: '1' gives 0 and '9' gives 8, so the
      // difference is not negative and the cast keeps its value.
      const auto n = static_cast<std::size_t>(text[i + 1] - '1');
      // A number beyond the list leaves the placeholder visible: with two values, "%3" gives n =
      // 2, the test fails, the percent sign is copied below and the 3 in the next round. An empty
      // list thus returns the text unchanged, and a missing value shows up in the output instead
      // of causing a read past the list.
      if (n < values.size()) {
        // std::initializer_list has no index operator; begin() points to its first element, and
        // the elements lie side by side.
        out += values.begin()[n];
        // Moves onto the digit, so that the loop's own step then passes it. In "%1: %2", i goes
        // from 0 to 1 here and to 2, the colon, by the loop. Without this the digit would be
        // printed after the value.
        ++i;
        continue;
      }
    }
    // Reached by ordinary characters and by a percent sign that starts no usable placeholder.
    out += c;
  }
  return out;
}

// Gives the Polish text in the form the _cp literals produce, so values with Polish letters must
// come in that form too. The id is used as an index without a range check: it must be a real
// message, and kCount, one past the last entry, is not one. Messages nest from the inside out:
// Describe(Msg::InRecord, {"7", Describe(Msg::MemoBlockNotEntry, {"9"})}) gives "rekord 7: blok 9
// nie jest początkiem wpisu memo". The inner temporary lives until the outer call is done.
std::string Describe(Msg id, std::initializer_list<std::string_view> values) {
  return FillPlaceholders(kEntries[static_cast<std::size_t>(id)].polish, values);
}

// Works like Describe, with the same ids, the same order of values and the same rule on the id,
// but takes the English text. A value that is itself a message should come from this function as
// well, since one built by Describe would put Polish into the English sentence. Words from the
// table such as KindNumeric are values of that sort too.
std::string DescribeEnglish(Msg id, std::initializer_list<std::string_view> values) {
  return FillPlaceholders(kEntries[static_cast<std::size_t>(id)].english, values);
}

}  // namespace platform
