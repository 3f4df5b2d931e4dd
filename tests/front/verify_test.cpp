#include "front/verify.h"

#include <gtest/gtest.h>

#include "front/run_report.h"

namespace trundle {
namespace {

using Records = std::vector<std::vector<Variant>>;

// A destination as its reader gives it back: fixed fields and records.
class FakeReader : public TTrundleUnknown {
 public:
  FakeReader(TFieldDefs fields, Records records)
      : fields_(std::move(fields)), records_(std::move(records)) {}
  bool OpenTable() override { return true; }
  TFieldDefs SourceFieldDefs(const TextLength&) override { return fields_; }
  bool ReadRecord(TRecordBuffer& names, TRecordBuffer& values) override {
    ClearBuffers(names, values);
    if (next_ == records_.size()) return false;
    for (size_t i = 0; i < fields_.size(); ++i) {
      names[i] = Variant::String(fields_[i].Name);
      values[i] = records_[next_][i];
    }
    ++next_;
    return true;
  }

 private:
  TFieldDefs fields_;
  Records records_;
  size_t next_ = 0;
};

TFieldDefs Fields() {
  TFieldDefs fields(3);
  fields[0].Name = "ID";
  fields[0].DataType = ftInteger;
  fields[1].Name = "NAME";
  fields[1].DataType = ftString;
  fields[2].Name = "PRICE";
  fields[2].DataType = ftFloat;
  return fields;
}

// What the run wrote, as a CSV source gives it: every value text.
RunTally Written(const Records& records) {
  RunTally tally;
  std::vector<ValueClass> classes;
  for (const TFieldDef& field : Fields()) classes.push_back(ClassOfFieldType(field.DataType));
  tally.Start(true, classes, {});
  TRecordBuffer names(kRecordBufferSize), values(kRecordBufferSize);
  for (const auto& record : records) {
    for (size_t i = 0; i < Fields().size(); ++i) {
      names[i] = Variant::String(Fields()[i].Name);
      values[i] = record[i];
    }
    tally.Add(names, values, static_cast<int>(Fields().size()));
  }
  tally.Commit();
  return tally;
}

TableSums Sums(const Records& records) {
  FakeReader reader(Fields(), records);
  return SumTable(reader);
}

const std::vector<int> kSameOrder = {0, 1, 2};

const Records kOld = {{Variant::Integer(1), Variant::String("old"), Variant::Float(1.25)}};
const Records kWrittenText = {
    {Variant::String("2"), Variant::String("ann"), Variant::String("3.50")},
    {Variant::String("3"), Variant::String("bob"), Variant::String("")},
    {Variant::String("4"), Variant::String("cy"), Variant::String("0.1")}};
// The same records as the destination holds them, in the order it gives them back.
const Records kStored = {{Variant::Integer(4), Variant::String("cy"), Variant::Float(0.1)},
                         {Variant::Integer(2), Variant::String("ann"), Variant::Float(3.5)},
                         {Variant::Integer(3), Variant::String("bob"), Variant::Null()}};

TEST(VerifyTest, AnAppendInAnyOrderMatches) {
  Records after = kOld;
  after.insert(after.end(), kStored.begin(), kStored.end());
  const Verification result = CompareSums(Sums(kOld), Sums(after), Written(kWrittenText), kSameOrder);
  EXPECT_TRUE(result.sound()) << result.Text();
  EXPECT_EQ(result.Text(), "Verified: 3 records, 3 fields match");
}

// One value changed in one record, and a record missing, are both found, and named.
TEST(VerifyTest, AChangedValueOrAMissingRecordIsCaught) {
  Records changed = kOld;
  changed.insert(changed.end(), kStored.begin(), kStored.end());
  changed[2][1] = Variant::String("Ann");
  const Verification one = CompareSums(Sums(kOld), Sums(changed), Written(kWrittenText), kSameOrder);
  EXPECT_FALSE(one.sound());
  EXPECT_EQ(one.Text(), "Verification failed: field NAME differs from what was written");

  Records missing = kOld;
  missing.insert(missing.end(), kStored.begin(), kStored.end() - 1);
  const Verification short_one =
      CompareSums(Sums(kOld), Sums(missing), Written(kWrittenText), kSameOrder);
  EXPECT_FALSE(short_one.sound());
  EXPECT_NE(short_one.Text().find("3 records were written and the destination holds 2 new ones"),
            std::string::npos)
      << short_one.Text();
  // The missing record's NAME and ID are gone; its PRICE was empty, which no sum shows.
  EXPECT_NE(short_one.Text().find("field ID differs"), std::string::npos);
  EXPECT_NE(short_one.Text().find("field NAME differs"), std::string::npos);

  // A price rounded by the destination is a difference too.
  Records rounded = kStored;
  rounded[1][2] = Variant::Float(3.0);
  EXPECT_EQ(CompareSums(Sums({}), Sums(rounded), Written(kWrittenText), kSameOrder).Text(),
            "Verification failed: field PRICE differs from what was written");
}

// Source fields find the destination fields their values went to: by name in any
// letter case, by position in a table the run made, by the start of a name a dBase
// table cut to ten characters; one left over finds none.
TEST(VerifyTest, SourceFieldsFindTheirDestinationFields) {
  TFieldDefs dest(3);
  dest[0].Name = "id";
  dest[1].Name = "customer_n";
  dest[2].Name = "CITY";
  EXPECT_EQ(MapFields({"ID", "CUSTOMER_NAME", "ZIP"}, dest, false), (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(MapFields({"CITY", "ID"}, dest, false), (std::vector<int>{2, 0}));
  EXPECT_EQ(MapFields({"A", "B", "C"}, dest, true), (std::vector<int>{0, 1, 2}));
}

TEST(RunReportTest, PasswordsLeaveTheConnection) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Driver=PG;Server=127.0.0.1;UID=me;PWD={se;cret};Database=x", "Driver=PG;Server=127.0.0.1;UID=me;Database=x"},
      {"DRIVER={My Driver};PWD={a}}b;c};UID=me", "DRIVER={My Driver};UID=me"},
      {"DSN=books;pwd=x", "DSN=books"},
      {"postgresql://me:secret@127.0.0.1:5432/db", "postgresql://me@127.0.0.1:5432/db"},
      {"postgresql://127.0.0.1/db?user=me&password=x&sslmode=disable",
       "postgresql://127.0.0.1/db?user=me&sslmode=disable"},
      {"host=127.0.0.1 password='a b' dbname=x", "host=127.0.0.1 dbname=x"},
      {"/data/books.mdb", "/data/books.mdb"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutPassword(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace trundle
