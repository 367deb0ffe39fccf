// The descriptions of the platform's failures: one catalogue, each text in
// English (for the code's readers and for tests) and in Polish (what the user
// reads in the box and the error log). The error object's description carries
// the Polish text in code page 852.
//
// A text holds placeholders %1 to %9 for what varies (file names, record
// numbers, field names, the bytes shown); Describe fills them in. The
// operating system's own texts (DosErrorMessage) are not in here: they stay as
// the host gives them.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class Msg {
  // Tables
  TableInUse,
  TableCannotOpen,
  TableHeaderUnreadable,
  TableDamaged,
  TableBadDefinition,
  TableCannotCreate,
  MemoCannotCreate,
  TableHeaderUnwritable,
  TableReadOnly,
  TableNotOnDisk,
  TableFull,
  TableNeedsExclusive,
  NewTableCannotCreate,
  NewTableUnwritable,
  TableNotReplaced,
  NoFieldNumber,
  NoRecordForField,
  NumberTooWide,
  MemoFieldUnwritable,
  ValueWrongType,
  RecordUnreadable,
  RecordUnwritable,
  RecordsUnreadableFrom,
  RecordsUnwritableFrom,
  AppendedUnwritable,
  // What is wrong with a damaged table (inside TableDamaged)
  HeaderShort,
  HeaderLengthTooSmall,
  HeaderLengthPastEnd,
  FieldListUnterminated,
  FieldLengthZero,
  TableWithoutFields,
  HeaderWithoutBacklink,
  RecordLengthMismatch,
  FileEndsInsideRecord,
  FileHoldsFewerRecords,
  FileHoldsMoreRecords,
  InRecord,
  MemoPointerNotNumber,
  MemoPointerPastEnd,
  MemoPointerNoMemoFile,
  RecordCannotBeRead,
  // What is wrong with the fields of a table to be created
  FieldBadLength,
  FieldBadSize,
  FieldTypeCannotCreate,
  FieldNameLength,
  FieldGivenTwice,
  TableNeedsField,
  RecordTooLong,
  // Memo files and the archive of a pack
  MemoUnreadable,
  MemoDamaged,
  MemoWithoutHeader,
  MemoBlockSizeZero,
  MemoBlockPastEnd,
  MemoEntryWithoutHeader,
  MemoBlockNotEntry,
  MemoEntryPastEnd,
  MemoEntryUnreadable,
  MemoTextUnreadable,
  MemoTextUnterminated,
  ArchiveMemoCannotOpen,
  ArchiveMemoUnreadable,
  ArchiveMemoOtherBlockSize,
  ArchiveMemoFieldNarrow,
  ArchiveMemoUnwritable,
  ArchiveOtherFields,
  ArchiveRecordsUnreadable,
  ArchiveUnwritable,
  ArchiveNoteUnwritable,
  ArchiveNotReplaced,
  ArchiveNoteUnreadable,
  ArchiveNoteDamaged,
  ArchiveNewContentUnseen,
  ArchiveNewContentMissing,
  ArchiveNewContentNotRemoved,
  ArchiveFolderNotOnDisk,
  ArchiveReadOnly,
  ArchiveUnseen,
  // Work areas
  AreaNotInUse,
  AreaTableInUse,
  AreaTableNotOpened,
  AreaRefusedFile,
  NoAlias,
  NoEngine,
  DefaultEngine,
  NoDefaultEngine,
  AliasInUse,
  NoField,
  // Index files
  IndexInUse,
  IndexCannotOpen,
  IndexUnreadable,
  IndexDamaged,
  IndexNotBuilt,
  IndexUnwritable,
  IndexOfOtherTable,
  IndexTagOfOtherTable,
  IndexKeyCount,
  IndexPointsPastEnd,
  IndexReadOnly,
  IndexUnseen,
  IndexMissing,
  IndexExpressionUnevaluable,
  NoActiveOrder,
  KeyOfOtherType,
  CdxDamaged,
  CdxShort,
  CdxNotCompound,
  CdxDirectoryKeyLength,
  CdxTagWithoutName,
  CdxHeaderSize,
  CdxNodeSize,
  CdxOffsetOffNode,
  CdxOffsetPastEnd,
  CdxNodeTwice,
  CdxExpressionOutside,
  CdxTagNotCompact,
  CdxTagKeyLength,
  CdxTagOrderFlag,
  CdxTagWithoutKey,
  CdxNodeAttributes,
  CdxLeavesDepth,
  CdxInteriorKeyCount,
  CdxLeafChain,
  CdxLeafEntrySize,
  CdxLeafKeyCount,
  CdxLeafBitWidths,
  CdxLeafMasks,
  CdxLeafRecordZero,
  CdxLeafDupTrail,
  CdxLeafKeysOverflow,
  CdxKeyEightBytes,
  CdxKeyOneByte,
  CdxNoTag,
  NtxIndex,
  NtxShort,
  NtxSignature,
  NtxKeySize,
  NtxItemSize,
  NtxItemsPerPage,
  NtxRootOutside,
  NtxPageOutside,
  NtxPageTwice,
  NtxPageCount,
  NtxItemOutside,
  NtxPageMixed,
  NtxLeafDepth,
  NtxRecordZero,
  NtxDateKeySize,
  NtxLogicalKeySize,
  NtxOtherOrder,
  NtxUnknownKeyType,
  NtxKeySizeRange,
  NtxKeyExpressionLong,
  NtxForExpressionLong,
  NtxOneOrder,
  NtxNumericWidth,
  NtxNumberTooWide,
  NtxNumericKeyNotNumber,
  NtxDateKeyNotEightBytes,
  NtxDateKeyNotDate,
  NtxDateKeyYears,
  NtxLogicalKeyValue,
  NtxLogicalKeyText,
  NtxKeyListWidth,
  NtxKeyListBytes,
  NtxRecordNumberZero,
  OrderRecordBeyond,
  OrderKeyOutOfOrder,
  FileUnwritable,
  // Files and folders
  FileExistenceUnknown,
  FolderExistenceUnknown,
  LinkTargetUnknown,
  FolderNameIsDanglingLink,
  FolderNameIsLinkToFile,
  FolderNameIsNotFolder,
  FolderUnreadable,
  NameDiffersInCaseOnly,
  // Macro evaluation
  SyntaxError,
  UndefinedFunction,
  ExprSyntaxAt,
  ExprEmpty,
  ExprUnterminatedString,
  ExprUnexpectedCharacter,
  ExprUnexpected,
  ExprExpectedParen,
  ExprExpectedFieldAfterAlias,
  ExprEndToken,
  ExprStringToken,
  ExprForeignAlias,
  ExprUnknownField,
  ExprUnknownFunction,
  ExprArgCount,
  ExprArgRange,
  ExprArgumentKind,
  ExprOperandKind,
  ExprOperandsKind,
  ExprUnaryKind,
  ExprConditionKind,
  ExprZeroDivisor,
  ExprStringTooLong,
  KindCharacter,
  KindNumeric,
  KindDate,
  KindLogical,
  KindNoValue,
  KindOther,

  kCount
};

struct MsgEntry {
  Msg id;
  std::string_view english;  // UTF-8, plain ASCII
  std::string_view polish;   // code page 852
};

// Every entry, in the order of Msg.
std::span<const MsgEntry> MessageCatalogue();

// The Polish text of id (code page 852) with %1... replaced by values in
// order; this is what goes into an error object's description.
std::string Describe(Msg id, std::initializer_list<std::string_view> values = {});
// The same with the English text.
std::string DescribeEnglish(Msg id, std::initializer_list<std::string_view> values = {});

// Fills %1 to %9 of a text with values; a placeholder without a value stays
// as it is.
std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace platform
