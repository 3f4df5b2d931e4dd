// The PostgreSQL kind against a real server (started by the test command): values
// arriving intact both ways, tables found and created by names that stay names, a
// refused record named by its number, and passwords kept out of locations and messages.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "databases/postgres/pg_connection.h"
#include "databases/postgres/pg_reader.h"
#include "databases/postgres/pg_structure.h"
#include "databases/postgres/trundle_postgres.h"
#include "engine/adaptor_registry.h"
#include "engine/ascii.h"
#include "engine/datetime.h"
#include "engine/errors.h"
#include "engine/trundle.h"
#include "tests/test_files.h"
#include "textfiles/trundle_text.h"

namespace trundle {
namespace {

constexpr char kPassword[] = "trundle-pw";

// A source of given fields and records, for the destination's tests.
class ListSource : public TTrundleUnknown {
 public:
  TFieldDefs fields;
  TFieldDefs SourceFieldDefs(const TextLength&) override { return fields; }
};

class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string port = ReadFile(std::string(TRUNDLE_PG_STATE) + "/port");
    ASSERT_FALSE(port.empty()) << "the PostgreSQL test server is not running (the test "
                                  "command starts it with pg_server.sh)";
    port_ = port.substr(0, port.find('\n'));
    uri_ = "postgresql://trundle@127.0.0.1:" + port_ + "/trundle?sslmode=disable";
    keywords_ = "host=127.0.0.1 port=" + port_ + " dbname=trundle user=trundle";
    admin_ = std::make_unique<PgConnection>(keywords_, "", kPassword);
    prefix_ = std::string("n_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    prefix_ = prefix_.substr(0, 40);
  }

  std::string Table(const std::string& name) const { return prefix_ + "_" + name; }
  // Table(name) in lower case, as the server folds it when a statement leaves it unquoted.
  std::string Lower(const std::string& name) const { return LowerAscii(Table(name)); }
  void Exec(const std::string& sql) { admin_->Exec(sql, "Test statement failed on"); }
  // The first column of each row, as text ("NULL" for a null).
  std::vector<std::string> Column(const std::string& sql) {
    const PgResult r = admin_->Exec(sql, "Test query failed on");
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      out.push_back(PQgetisnull(r.get(), i, 0) ? "NULL" : PQgetvalue(r.get(), i, 0));
    return out;
  }
  std::unique_ptr<TTrundlePostgres> Destination(const std::string& table) {
    auto dest = std::make_unique<TTrundlePostgres>();
    dest->Database = uri_;
    dest->Password = kPassword;
    dest->TableName = table;
    dest->OnMessage = [this](const std::string& m) { log_ += m + "\n"; };
    dest->PrepareDestination();
    return dest;
  }
  // Writes the records as the job does: a commit after every kRecordsPerBatch, the open
  // batch undone when a write or commit throws.
  void Move(TTrundleUnknown& dest, const std::vector<std::string>& names,
            const std::vector<std::vector<Variant>>& records) {
    TRecordBuffer n(kRecordBufferSize), v(kRecordBufferSize);
    for (size_t i = 0; i < names.size(); ++i) n[i] = Variant::String(names[i]);
    try {
      dest.StartTransaction();
      for (size_t r = 0; r < records.size(); ++r) {
        for (size_t i = 0; i < names.size(); ++i) v[i] = records[r][i];
        dest.WriteRecord(n, v);
        if ((r + 1) % kRecordsPerBatch == 0) dest.Commit(), dest.StartTransaction();
      }
      dest.Commit();
    } catch (...) {
      dest.Rollback();
      throw;
    }
  }

  std::string port_, uri_, keywords_, prefix_, log_;
  std::unique_ptr<PgConnection> admin_;
};

double Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime({y, m, d, h, mi, s, ms});
}

TEST_F(PostgresTest, ReadsEveryTypeValueByValue) {
  const std::string t = Table("t");
  Exec("drop table if exists " + t);
  Exec("create table " + t +
       " (s smallint, i integer, b bigint not null, r real, d double precision, "
       "n numeric(40,10), tx text, vc varchar(5), ch char(3), by bytea, dt date, tm time, "
       "ts timestamp, tz timestamptz, fl boolean, u uuid, j json)");
  Exec("insert into " + t +
       " values (-32768, 2147483647, -9223372036854775808, 0.5, 0.1, "
       "123456789012345678901234567890.0123456789, E'Br\\u00fccke\\t\\\\ \\n', 'abcde', 'ab', "
       "'\\x00ff0d0a', '2024-02-29', '13:45:06.5', '1850-06-15 23:59:59.123', "
       "'2024-01-02 03:04:05+00', true, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"k\": [1]}')");
  Exec("insert into " + t + " (b, tx, ts, d) values (7, '', '2024-01-01 00:00:00.123456', 'NaN')");
  PgReader reader(uri_, "", kPassword, t, "");
  EXPECT_EQ(reader.Count(), 2);
  const TFieldDefs defs = reader.FieldDefs();
  ASSERT_EQ(defs.size(), 17u);
  EXPECT_EQ(defs[0].DataType, ftSmallint);
  EXPECT_EQ(defs[2].DataType, ftLargeint);
  EXPECT_TRUE(defs[2].Required);
  EXPECT_FALSE(defs[1].Required);
  EXPECT_EQ(defs[5].DataType, ftBCD);
  EXPECT_EQ(defs[5].Size, 40);
  EXPECT_EQ(defs[5].Decimals, 10);
  EXPECT_EQ(defs[7].DataType, ftString);
  EXPECT_EQ(defs[7].Size, 5);
  EXPECT_EQ(defs[6].DataType, ftMemo);
  EXPECT_EQ(defs[9].DataType, ftBlob);

  TRecordBuffer names(kRecordBufferSize), values(kRecordBufferSize);
  ASSERT_TRUE(reader.Next(names, values));
  EXPECT_EQ(names[0], Variant::String("s"));
  const Variant expected[] = {
      Variant::Integer(-32768),
      Variant::Integer(2147483647),
      Variant::Integer(INT64_MIN),
      Variant::Float(0.5),
      Variant::Float(0.1),
      Variant::String("123456789012345678901234567890.0123456789"),
      Variant::String("Brücke\t\\ \n"),
      Variant::String("abcde"),
      Variant::String("ab "),
      Variant::Blob(std::string("\0\xff\r\n", 4)),
      Variant::DateTime(Date(2024, 2, 29)),
      Variant::DateTime(Date(1899, 12, 30, 13, 45, 6, 500) - Date(1899, 12, 30)),
      Variant::DateTime(Date(1850, 6, 15, 23, 59, 59, 123)),
      Variant::String("2024-01-02 03:04:05+00"),
      Variant::Boolean(true),
      Variant::String("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
      Variant::String("{\"k\": [1]}"),
  };
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(values[i], expected[i]) << i << ": " << values[i].ToText();
  ASSERT_TRUE(reader.Next(names, values));
  EXPECT_TRUE(values[0].IsNull());
  EXPECT_EQ(values[6], Variant::String(""));  // empty text is not Null
  EXPECT_TRUE(std::isnan(values[4].real()));
  // Finer than a date-time keeps: the server's exact text.
  EXPECT_EQ(values[12], Variant::String("2024-01-01 00:00:00.123456"));
  EXPECT_FALSE(reader.Next(names, values));
  EXPECT_FALSE(reader.Next(names, values));
}

// Rows stream as COPY text: every escape the server writes comes back as the value, the
// text \N is not Null.
TEST_F(PostgresTest, StreamedRowsKeepEveryCharacterAndNull) {
  const std::string t = Table("t");
  Exec("drop table if exists " + t);
  Exec("create table " + t + " (n integer, tx text, by bytea)");
  Exec("insert into " + t + " values (1, E'\\\\N', E'\\\\x5c4e09'), (2, E'\\\\', ''), "
       "(3, E'a\\rb\\bc\\fd' || chr(11) || E'e\\tf\\ng', null), (4, null, E'\\\\x'), (5, '', E'\\\\x0a5c')");
  PgReader reader(uri_, "", kPassword, "", "select * from " + t + " order by n");
  TRecordBuffer names(kRecordBufferSize), values(kRecordBufferSize);
  const std::vector<std::vector<Variant>> expected = {
      {Variant::Integer(1), Variant::String("\\N"), Variant::Blob("\\N\t")},
      {Variant::Integer(2), Variant::String("\\"), Variant::Blob("")},
      {Variant::Integer(3), Variant::String("a\rb\bc\fd\ve\tf\ng"), Variant::Null()},
      {Variant::Integer(4), Variant::Null(), Variant::Blob("")},
      {Variant::Integer(5), Variant::String(""), Variant::Blob("\n\\")},
  };
  for (const auto& row : expected) {
    ASSERT_TRUE(reader.Next(names, values));
    EXPECT_EQ(names[2], Variant::String("by"));
    for (size_t i = 0; i < row.size(); ++i)
      EXPECT_EQ(values[i], row[i]) << row[0].integer() << "/" << i << ": " << values[i].ToText();
  }
  EXPECT_FALSE(reader.Next(names, values));
  EXPECT_FALSE(reader.Next(names, values));
}

// A statement streams through the cursor past several fetches, and can change nothing.
TEST_F(PostgresTest, AStatementIsReadInFetchesAndReadOnly) {
  const std::string t = Table("t");
  Exec("drop table if exists " + t);
  Exec("create table " + t + " as select g as n from generate_series(1, 2500) g");
  PgReader reader(keywords_, "", kPassword, "", "select n * 2 as twice from " + t + " order by n;");
  EXPECT_EQ(reader.Count(), 2500);
  TRecordBuffer names(kRecordBufferSize), values(kRecordBufferSize);
  int64_t sum = 0, rows = 0;
  while (reader.Next(names, values)) sum += values[0].integer(), ++rows;
  EXPECT_EQ(rows, 2500);
  EXPECT_EQ(sum, 2500 * 2501);
  EXPECT_THROW(PgReader(uri_, "", kPassword, "", "delete from " + t + " returning n"),
               TrundleError);
  EXPECT_EQ(Column("select count(*) from " + t), std::vector<std::string>{"2500"});
  EXPECT_THROW(PgReader(uri_, "", kPassword, Table("missing"), ""), TrundleError);

  // A statement wider than a record is refused when the source opens; an empty one opens.
  std::string wide = "select n";
  for (int i = 1; i < kRecordBufferSize + 4; ++i) wide += ", n";
  for (const bool empty : {false, true}) {
    TTrundlePostgres source;
    source.Database = uri_;
    source.Password = kPassword;
    source.Sql = wide + " from " + t + (empty ? " where false" : "");
    std::vector<std::string> log;
    source.OnMessage = [&log](const std::string& m) { log.push_back(m); };
    EXPECT_EQ(source.OpenTable(), empty);
    EXPECT_EQ(log.back().ends_with(" gives 260 fields, and a record holds at most 256"), !empty)
        << log.back();
  }
}

TEST_F(PostgresTest, WritesEveryTypeValueByValue) {
  const std::string t = Table("t");
  Exec("drop table if exists " + admin_->Quote(t));
  Exec("create table " + admin_->Quote(t) +
       " (i bigint, f double precision, n numeric(20,4), tx text, "
       "by bytea, dt date, tm time, ts timestamp, fl boolean, fi integer, other text default 'd')");
  auto dest = Destination(Table("T"));  // found in another letter case
  ASSERT_TRUE(dest->OpenTable()) << log_;
  const std::vector<std::string> names = {"I", "f", "n", "tx", "by", "dt", "tm", "ts", "fl", "fi"};
  Move(*dest, names,
       {{Variant::Integer(INT64_MIN), Variant::Float(0.1), Variant::Currency(-1),
         Variant::String("tab\there\\ \r\n Ω \\N"), Variant::Blob(std::string("\0\\\n\xff", 4)),
         Variant::DateTime(Date(2024, 2, 29)),
         Variant::DateTime(Date(1899, 12, 30, 23, 59, 58, 250) - Date(1899, 12, 30)),
         Variant::DateTime(Date(1850, 6, 15, 1, 2, 3, 4)), Variant::Boolean(false),
         Variant::Boolean(true)},
        {Variant::Null(), Variant::Float(-HUGE_VAL), Variant::String("12345678901234.5678"),
         Variant::String(""), Variant::String("ab"), Variant::String("2001-02-03"), Variant(),
         Variant::Null(), Variant::Boolean(true), Variant::Integer(-5)}});
  dest->SaveTable();
  auto column = [&](const std::string& expr) {
    return Column("select " + expr + " from " + admin_->Quote(t) + " order by f desc");
  };
  EXPECT_EQ(column("i::text"), (std::vector<std::string>{"-9223372036854775808", "NULL"}));
  EXPECT_EQ(column("f::text"), (std::vector<std::string>{"0.1", "-Infinity"}));
  EXPECT_EQ(column("n::text"), (std::vector<std::string>{"-0.0001", "12345678901234.5678"}));
  EXPECT_EQ(column("tx"), (std::vector<std::string>{"tab\there\\ \r\n Ω \\N", ""}));
  EXPECT_EQ(column("encode(by, 'hex')"), (std::vector<std::string>{"005c0aff", "6162"}));
  EXPECT_EQ(column("dt::text"), (std::vector<std::string>{"2024-02-29", "2001-02-03"}));
  EXPECT_EQ(column("tm::text"), (std::vector<std::string>{"23:59:58.25", "NULL"}));
  EXPECT_EQ(column("ts::text"), (std::vector<std::string>{"1850-06-15 01:02:03.004", "NULL"}));
  EXPECT_EQ(column("fl::text"), (std::vector<std::string>{"false", "true"}));
  EXPECT_EQ(column("fi::text"), (std::vector<std::string>{"1", "-5"}));
  EXPECT_EQ(column("other"), (std::vector<std::string>{"d", "d"}));
}

// A record the server refuses in the second batch: the first batch stays, the second is
// undone, and the message names the record and the server's reason.
TEST_F(PostgresTest, ARefusedRecordIsNamedAndUndoesItsBatch) {
  const std::string t = Table("t");
  Exec("drop table if exists " + t);
  Exec("create table " + t + " (n integer check (n <> 1234), name text)");
  auto dest = Destination(t);
  ASSERT_TRUE(dest->OpenTable());
  std::vector<std::vector<Variant>> records;
  for (int i = 1; i <= 1500; ++i)
    records.push_back({Variant::Integer(i), Variant::String(std::to_string(i).insert(0, "r\n"))});
  try {
    Move(*dest, {"n", "name"}, records);
    FAIL() << "the refused record went unnoticed";
  } catch (const TrundleError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Record 1234 could not be written"), std::string::npos) << text;
    EXPECT_NE(text.find("violates check constraint"), std::string::npos) << text;
    EXPECT_NE(text.find("1000 records were committed"), std::string::npos) << text;
    // The server's detail quotes the row, line break and all: the message stays one line.
    EXPECT_NE(text.find("(1234, r 1234)"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  EXPECT_EQ(Column("select count(*) || ' ' || max(n) from " + t),
            std::vector<std::string>{"1000 1000"});
  // The same writer goes on after the undone batch.
  Move(*dest, {"n", "name"}, {{Variant::Integer(5000), Variant::Null()}});
  EXPECT_EQ(Column("select count(*) from " + t), std::vector<std::string>{"1001"});
}

// A missing table is made from the source's fields; its name, however odd, is one name.
TEST_F(PostgresTest, AMissingTableIsCreatedAndItsNameStaysData) {
  const std::string victim = "n_victim";
  Exec("drop table if exists " + victim);
  Exec("create table " + victim + " (n integer)");
  const std::string odd = "My \"T\"; drop table " + victim + "; --";
  Exec("drop table if exists " + admin_->Quote(odd));
  ListSource source;
  source.fields = {{"ID", ftLargeint, 0, 0, true},
                   {"Amount", ftBCD, 12, 2},
                   {"Name", ftString, 30},
                   {"Note", ftMemo},
                   {"Day", ftDate},
                   {"Pic", ftBlob},
                   {"Ok", ftBoolean},
                   {"name", ftFloat}};
  auto dest = Destination(odd);
  EXPECT_FALSE(dest->OpenTable());
  // Not asked for, no table is made.
  EXPECT_FALSE(dest->CreateTable(source));
  EXPECT_NE(log_.find("Can't create a PostgreSQL table unless asked to (--create-table)\n"),
            std::string::npos)
      << log_;
  EXPECT_EQ(Column("select count(*) from pg_class where relname like 'My %n_victim%'"),
            std::vector<std::string>{"0"});
  dest->CreateMissingTable = true;
  // The statement shown before a run is the one the run sends, quoting and all.
  TNewTable described;
  ASSERT_TRUE(dest->DescribeNewTable(source, described));
  ASSERT_TRUE(dest->CreateTable(source)) << log_;
  EXPECT_NE(log_.find(described.text + "\n"), std::string::npos) << described.text << "\n" << log_;
  EXPECT_EQ(described.types[1], "numeric(12,2)");
  Move(*dest, {"ID", "Amount", "Name", "Ok", "name"},
       {{Variant::Integer(1), Variant::String("12.50"), Variant::String("x"),
         Variant::Boolean(true), Variant::Float(2.5)}});
  EXPECT_EQ(Column("select count(*) from " + victim), std::vector<std::string>{"0"});
  EXPECT_EQ(Column("select relname from pg_class where relname like 'My %n_victim%'"),
            std::vector<std::string>{odd});
  EXPECT_EQ(Column("select format('%s %s %s', attname, format_type(atttypid, atttypmod), "
                   "attnotnull) from pg_attribute where attrelid = '" +
                   admin_->Quote(odd) + "'::regclass and attnum > 0 order by attnum"),
            (std::vector<std::string>{"ID bigint t", "Amount numeric(12,2) f",
                                      "Name character varying(30) f", "Note text f", "Day date f",
                                      "Pic bytea f", "Ok boolean f", "name double precision f"}));
  EXPECT_EQ(
      Column("select format('%s|%s|%s', \"Amount\", \"Ok\", \"name\") from " + admin_->Quote(odd)),
      std::vector<std::string>{"12.50|t|2.5"});
  EXPECT_NE(log_.find("create table \"My \"\"T\"\"; drop table"), std::string::npos) << log_;
  // A name the server would cut short is refused rather than made under another name.
  auto longer = Destination(std::string(64, 'x'));
  longer->CreateMissingTable = true;
  EXPECT_FALSE(longer->OpenTable());
  EXPECT_FALSE(longer->CreateTable(source));
  EXPECT_NE(log_.find("at most 63 bytes"), std::string::npos) << log_;
}

// A password written into the location is refused and never shown; a wrong one given
// apart is not shown either.
TEST_F(PostgresTest, PasswordsStayOutOfLocationsAndMessages) {
  EXPECT_TRUE(LocationGivesPassword("postgresql://u:secret@127.0.0.1/db"));
  EXPECT_TRUE(LocationGivesPassword("postgres://127.0.0.1/db?password=secret"));
  EXPECT_TRUE(LocationGivesPassword("host=127.0.0.1 password='se cret' dbname=d"));
  EXPECT_FALSE(LocationGivesPassword("postgresql://u@127.0.0.1:5/db?sslmode=disable"));
  EXPECT_FALSE(LocationGivesPassword("host=127.0.0.1 dbname=password"));
  for (const std::string& location : {"postgresql://trundle:s3cr3t@127.0.0.1:" + port_ + "/trundle",
                                      keywords_ + " password=s3cr3t"}) {
    TTrundlePostgres source;
    source.Database = location;
    try {
      source.OpenTable();
      FAIL() << "a password in the location was taken";
    } catch (const NotOpenedError& e) {
      EXPECT_NE(std::string(e.what()).find("environment variable"), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
    }
  }
  TTrundlePostgres wrong;
  wrong.Database = uri_;
  wrong.Password = "not-the-s3cr3t";
  try {
    wrong.OpenTable();
    FAIL() << "a wrong password was taken";
  } catch (const NotOpenedError& e) {
    EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos)
        << e.what();
    EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
  }
}

// trundle-cli with the password in TRUNDLE_PW and none from libpq; its output is added to
// dir/log.
int LoggedCli(const ScratchFolder& dir, const std::vector<std::string>& args) {
  std::string command = "cd ";
  command += ShellQuote(dir.path());
  command += " && env PGPASSWORD= TRUNDLE_PW=";
  command += kPassword;
  command += ' ';
  command += ShellQuote(TRUNDLE_CLI);
  for (const std::string& a : args) command.append(" ").append(ShellQuote(a));
  command += " >>log 2>&1 </dev/null";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// csv -> postgresql:// -> csv through trundle-cli: the URI is the kind by its form.
TEST_F(PostgresTest, TheCommandLineCarriesACsvThroughTheServer) {
  ScratchFolder dir;
  const std::string t = Table("Cli table");
  Exec("drop table if exists " + admin_->Quote(t));
  const std::string csv =
      "ID,NAME,NOTE\r\n1,Ann,\"tab\there\"\r\n2,\"Bo \"\"B\"\"\",\"two\nlines\\\"\r\n";
  WriteFile(dir / "in.csv", csv);
  EXPECT_EQ(LoggedCli(dir, {"in.csv", uri_, "--dest-table", t, "--dest-password-env", "TRUNDLE_PW",
                         "--create-table"}),
            0)
      << ReadFile(dir / "log");
  EXPECT_EQ(
      LoggedCli(dir, {"--source-table", t, "--source-password-env", "TRUNDLE_PW", uri_, "out.csv"}), 0)
      << ReadFile(dir / "log");
  EXPECT_EQ(ReadFile(dir / "out.csv"),
            "\"ID\",\"NAME\",\"NOTE\"\r\n\"1\",\"Ann\",\"tab\there\"\r\n"
            "\"2\",\"Bo \"\"B\"\"\",\"two\nlines\\\"\r\n");
  EXPECT_EQ(LoggedCli(dir, {"in.csv", "postgresql://trundle:pw@127.0.0.1:" + port_ + "/trundle",
                         "--dest-table", t}),
            2);
  EXPECT_EQ(ReadFile(dir / "log").find("pw@"), std::string::npos);
}

// --all-tables into the server makes the missing tables without --create-table, two at a
// time on connections of their own, and appends to them on a second run; the tables come
// back out into a folder.
TEST_F(PostgresTest, AWholeFolderGoesIntoTheServerAndBack) {
  ScratchFolder dir;
  std::filesystem::create_directories(dir / "in");
  const std::vector<std::string> names = {Table("a"), Table("b"), Table("c")};
  for (size_t t = 0; t < names.size(); ++t) {
    Exec("drop table if exists " + admin_->Quote(names[t]));
    std::string csv = "ID,NAME\r\n";
    for (size_t r = 0; r <= t * 500; ++r)
      csv.append(std::to_string(r)).append(",n").append(std::to_string(r)).append("\r\n");
    WriteFile(dir / ("in/" + names[t] + ".csv"), csv);
  }
  const std::vector<std::string> args = {"--all-tables", "--jobs", "2", "--dest-password-env",
                                         "TRUNDLE_PW", "in", uri_};
  ASSERT_EQ(LoggedCli(dir, args), 0) << ReadFile(dir / "log");
  for (size_t t = 0; t < names.size(); ++t)
    EXPECT_EQ(Column("select count(*) from " + admin_->Quote(names[t])),
              std::vector<std::string>{std::to_string(t * 500 + 1)});
  ASSERT_EQ(LoggedCli(dir, args), 0) << ReadFile(dir / "log");
  EXPECT_EQ(Column("select count(*) from " + admin_->Quote(names[2])),
            std::vector<std::string>{"2002"});
  ASSERT_EQ(LoggedCli(dir, {"--all-tables", "--tables", names[1], "--source-password-env",
                         "TRUNDLE_PW", "--dest-kind", "csv", uri_, "out"}),
            0)
      << ReadFile(dir / "log");
  const std::string back = ReadFile(dir / ("out/" + names[1] + ".csv"));
  EXPECT_EQ(std::count(back.begin(), back.end(), '\n'), 1 + 2 * 501) << back.substr(0, 200);
}

// A batch the server undoes with a serialization failure, at the end of its COPY (a
// trigger raising 40001 once, its tries counted by a sequence, which a rollback keeps
// counted), is sent again through the command line: every record arrives once.
TEST_F(PostgresTest, ABatchUndoneBySerializationFailureIsSentAgain) {
  ScratchFolder dir;
  const std::string t = Table("retry");
  Exec("drop table if exists " + t);
  Exec("create table " + t + " (id integer, name text)");
  Exec("drop sequence if exists " + t + "_tries");
  Exec("create sequence " + t + "_tries");
  Exec("create or replace function " + t + "_f() returns trigger language plpgsql as $$ begin "
       "if new.id = 1500 and nextval('" + t + "_tries') = 1 then raise exception "
       "'could not serialize access' using errcode = '40001'; end if; return new; end $$");
  Exec("create trigger " + t + "_t before insert on " + t + " for each row execute function " + t +
       "_f()");
  std::string csv = "id,name\r\n";
  for (int i = 1; i <= 2500; ++i) csv += std::to_string(i) + ",n" + std::to_string(i) + "\r\n";
  WriteFile(dir / "in.csv", csv);
  // Record 1500 is in the third batch of 700.
  EXPECT_EQ(LoggedCli(dir, {"in.csv", uri_, "--dest-table", t, "--dest-password-env", "TRUNDLE_PW",
                         "--batch-size", "700"}),
            0)
      << ReadFile(dir / "log");
  const std::string log = ReadFile(dir / "log");
  EXPECT_NE(log.find("Batch 3 undone by the server (could not serialize access); sending it "
                     "again, try 1 of 5"),
            std::string::npos)
      << log;
  EXPECT_EQ(Column("select count(*) || ' ' || count(distinct id) || ' ' || max(id) from " + t),
            std::vector<std::string>{"2500 2500 2500"});
  EXPECT_EQ(Column("select last_value from " + t + "_tries"), std::vector<std::string>{"2"});
}

// --create-table through the command line: refused without it, the table made with it
// from a dBase file's typed fields and from a SQLite table's key, and appended to after.
TEST_F(PostgresTest, TheCommandLineCreatesATableOnlyWhenAsked) {
  ScratchFolder dir;
  const std::string t = Table("made");
  Exec("drop table if exists " + admin_->Quote(t));
  WriteFile(dir / "in.csv", "ID,NAME\r\n1,Ann\r\n");
  const std::vector<std::string> to_server = {"in.csv", uri_, "--dest-table", t,
                                              "--dest-password-env", "TRUNDLE_PW"};
  EXPECT_EQ(LoggedCli(dir, to_server), 1);
  EXPECT_NE(ReadFile(dir / "log").find("Can't create a PostgreSQL table unless asked to"),
            std::string::npos);
  std::vector<std::string> create = to_server;
  create.push_back("--create-table");
  EXPECT_EQ(LoggedCli(dir, create), 0) << ReadFile(dir / "log");
  EXPECT_EQ(LoggedCli(dir, create), 0) << ReadFile(dir / "log");
  EXPECT_EQ(Column("select count(*) from " + admin_->Quote(t)), std::vector<std::string>{"2"});
  const std::string log = ReadFile(dir / "log");
  const size_t statement = log.find("create table " + admin_->Quote(t));
  ASSERT_NE(statement, std::string::npos) << log;
  EXPECT_LT(statement, log.find("Table created"));
  EXPECT_NE(log.find("The destination table exists: the records are appended to it"),
            std::string::npos);

  // An Access table with a currency field and a key goes by way of dBase and straight in.
  const std::string access = std::string(TRUNDLE_FIXTURES) + "/access/testV2000.mdb";
  EXPECT_EQ(LoggedCli(dir, {access, "--source-table", "Table1", "typed.dbf"}), 0)
      << ReadFile(dir / "log");
  for (const auto& [source, name] :
       {std::pair<std::vector<std::string>, std::string>{{"typed.dbf"}, "dbf"},
        {{access, "--source-table", "Table1"}, "mdb"}}) {
    const std::string table = Table(name);
    Exec("drop table if exists " + admin_->Quote(table));
    std::vector<std::string> args = source;
    for (const std::string& a : {uri_, std::string("--dest-table"), table,
                                 std::string("--dest-password-env"), std::string("TRUNDLE_PW"),
                                 std::string("--create-table")})
      args.push_back(a);
    ASSERT_EQ(LoggedCli(dir, args), 0) << ReadFile(dir / "log");
    EXPECT_EQ(Column("select concat_ws('|', \"A\", \"B\", \"E\", \"F\", "
                     "trim_scale(\"H\"::numeric), \"I\") from " + admin_->Quote(table) +
                     " order by \"A\""),
              (std::vector<std::string>{"a|b|0|0|0|f", "abcdefg|hijklmnop|333333333|444.555|3.5|t"}))
        << name;
  }
  // Currency stays exact, and the Access key is the new table's.
  EXPECT_EQ(Column("select format_type(atttypid, atttypmod) from pg_attribute where attrelid = '" +
                   admin_->Quote(Table("mdb")) + "'::regclass and attname = 'H'"),
            std::vector<std::string>{"numeric(19,4)"});
  EXPECT_EQ(Column("select count(*) from pg_index where indisprimary and indrelid = '" +
                   admin_->Quote(Table("mdb")) + "'::regclass"),
            std::vector<std::string>{"1"});
}

// Records the server refuses for every cause it has, spread over three batches (two in
// one batch, a key that an earlier record of the same batch holds, one in the last batch
// that only the final commit finds): set aside with their numbers, values and the
// server's reasons, every other record committed whole, exit status 4.
TEST_F(PostgresTest, RefusedRecordsAreSetAsideAndTheRestOfTheirBatchesArrive) {
  ScratchFolder dir;
  const std::string t = Table("skip");
  Exec("drop table if exists " + t);
  Exec("create table " + t +
       " (id integer primary key, code varchar(5), small smallint, n integer not null, "
       "qty integer check (qty >= 0))");
  // record number -> the line that spoils it, and the reason's words as the reject file
  // quotes them
  const std::map<int, std::pair<std::string, std::string>> bad = {
      {17, {"17,toolong,17,17,17", "field code: value too long for type character varying(5)"}},
      {700, {"700,c700,70000,700,700", "field small: value \"\"70000\"\" is out of range"}},
      {1200, {"1200,c200,0,12x,1200", "field n: invalid input syntax for type integer"}},
      {1500, {"1500,c500,0,,1500", "field n: null value in column \"\"n\"\""}},
      {1999, {"1001,c999,0,1999,1999", "field id: duplicate key value violates unique"}},
      {2001, {"2001,c1,0,2001,-1", "violates check constraint"}},
      {2400, {"5,c400,0,2400,2400", "field id: duplicate key value violates unique"}},
  };
  std::string csv = "id,code,small,n,qty\r\n";
  for (int i = 1; i <= 2500; ++i) {
    const auto spoilt = bad.find(i);
    // An empty field is no value: Null where the column takes one.
    csv += spoilt != bad.end() ? spoilt->second.first
                               : std::to_string(i) + ",c" + std::to_string(i % 1000) + "," +
                                     (i % 7 ? std::to_string(i % 300) : "") + "," +
                                     std::to_string(i) + "," + std::to_string(i);
    csv += "\r\n";
  }
  WriteFile(dir / "in.csv", csv);
  EXPECT_EQ(LoggedCli(dir, {"--on-error", "skip", "--reject-file", "rejects.csv", "in.csv", uri_,
                         "--dest-table", t, "--dest-password-env", "TRUNDLE_PW"}),
            4)
      << ReadFile(dir / "log");
  const std::string log = ReadFile(dir / "log");
  EXPECT_NE(log.find("7 records were set aside in rejects.csv"), std::string::npos) << log;
  EXPECT_NE(log.find("2493 records moved"), std::string::npos) << log;
  // Every good record, each with its own values, and none of the bad ones.
  int64_t ids = 0;
  for (int i = 1; i <= 2500; ++i) ids += bad.count(i) ? 0 : i;
  EXPECT_EQ(Column("select count(*) || ' ' || sum(id) from " + t),
            std::vector<std::string>{"2493 " + std::to_string(ids)});
  EXPECT_EQ(Column("select count(*) from " + t +
                   " where code <> 'c' || (id % 1000) or n <> id or qty <> id or "
                   "small is distinct from case when id % 7 = 0 then null else id % 300 end"),
            std::vector<std::string>{"0"});
  std::vector<std::string> lines;
  const std::string rejects = ReadFile(dir / "rejects.csv");
  for (size_t at = 0, end; (end = rejects.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(rejects.substr(at, end - at));
  ASSERT_EQ(lines.size(), bad.size() + 1) << rejects;
  EXPECT_EQ(lines[0], "Record,ID,CODE,SMALL,N,QTY,Reason");
  size_t k = 1;
  for (const auto& [number, spoilt] : bad) {
    const std::string& line = lines[k++];
    // The record's number, its values as read, then the reason.
    EXPECT_EQ(line.rfind(std::to_string(number) + "," + spoilt.first + ",", 0), 0u) << line;
    EXPECT_NE(line.find(spoilt.second), std::string::npos) << line;
  }
}

// A connection lost in the middle of a run is no refused record: the run stops with the
// batches committed before it, and nothing is set aside.
TEST_F(PostgresTest, ALostConnectionStopsARunThatSetsRecordsAside) {
  ScratchFolder dir;
  RegisterTextAdaptors();
  RegisterAdaptor(dkPostgres, [] { return std::make_unique<TTrundlePostgres>(); });
  const std::string t = Table("lost");
  Exec("drop table if exists " + t);
  Exec("create table " + t + " (id integer, name text)");
  std::string csv = "id,name\r\n";
  for (int i = 1; i <= 2500; ++i) csv += std::to_string(i) + ",n" + std::to_string(i) + "\r\n";
  WriteFile(dir / "in.csv", csv);
  TTrundle job;
  job.SetSourceKind(dkCsv);
  job.SetDestinationKind(dkPostgres);
  job.Source().TableName = dir / "in.csv";
  job.Destination().Database = uri_;
  job.Destination().Password = kPassword;
  job.Destination().TableName = t;
  job.OnError = TOnError::kSkip;
  job.RejectFilePath = dir / "rejects.csv";
  // Half way through the second batch the server ends the writer's session.
  job.OnProgress = [&](int32_t) {
    if (job.records_moved() == 1500)
      Exec("select pg_terminate_backend(pid) from pg_stat_activity where pid <> "
           "pg_backend_pid() and query ilike 'copy %" + prefix_ + "%'");
  };
  try {
    job.Execute();
    FAIL() << "the lost connection went unnoticed";
  } catch (const RecordRefusedError& e) {
    FAIL() << "a lost connection taken for a refused record: " << e.what();
  } catch (const TrundleError& e) {
    EXPECT_NE(std::string(e.what()).find("1000 records were committed"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(job.records_rejected(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "rejects.csv"));
  EXPECT_EQ(Column("select count(*) || ' ' || max(id) from " + t),
            std::vector<std::string>{"1000 1000"});
}

// A table read whole gives its identity column as an auto-increment field (a bigserial
// stays a bigint) and its indexes; the table made from it keeps the values, counts on from
// the highest, and has the plain index again.
TEST_F(PostgresTest, CountersAndIndexesReachANewTable) {
  const std::string from = Lower("from"), to = Lower("to");
  Exec("drop table if exists " + from + ", " + to);
  Exec("create table " + from + " (id integer generated by default as identity primary key, "
       "code text unique, name text, big bigserial)");
  Exec("create index " + Lower("names") + " on " + from + " (name, code)");
  Exec("insert into " + from + " (id, code, name) values (5, 'a', 'x'), (30, 'b', 'y'), "
       "(9, 'c', 'z')");
  TTrundlePostgres source;
  source.Database = uri_;
  source.Password = kPassword;
  source.TableName = from;
  ASSERT_TRUE(source.OpenTable());
  const TFieldDefs fields = source.SourceFieldDefs(nullptr);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].DataType, ftAutoInc);
  EXPECT_EQ(fields[3].DataType, ftLargeint);
  const TIndexDefs keys = source.SourceIndexDefs();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_TRUE(keys[0].Primary);
  EXPECT_EQ(keys[0].Fields, std::vector<std::string>{"id"});
  for (const TIndexDef& key : keys) {
    if (key.Name != Lower("names")) continue;
    EXPECT_FALSE(key.Unique);
    EXPECT_EQ(key.Fields, (std::vector<std::string>{"name", "code"}));
  }

  auto dest = Destination(to);
  dest->CreateMissingTable = true;
  EXPECT_FALSE(dest->OpenTable());
  TNewTable described;
  ASSERT_TRUE(dest->DescribeNewTable(source, described));
  ASSERT_TRUE(dest->CreateTable(source)) << log_;
  EXPECT_NE(log_.find(described.text + "\n"), std::string::npos) << described.text << "\n" << log_;
  std::vector<std::vector<Variant>> records;
  TRecordBuffer n(kRecordBufferSize), v(kRecordBufferSize);
  while (source.ReadRecord(n, v)) records.push_back({v[0], v[1], v[2], v[3]});
  Move(*dest, {"id", "code", "name", "big"}, records);
  dest->SaveTable();
  EXPECT_EQ(Column("select id from " + to + " order by id"),
            (std::vector<std::string>{"5", "9", "30"}));
  EXPECT_EQ(Column("insert into " + to + " (code, big) values ('new', 1) returning id"),
            std::vector<std::string>{"31"});
  EXPECT_EQ(Column("select attidentity from pg_attribute where attrelid = '" + to +
                   "'::regclass and attname = 'id'"),
            std::vector<std::string>{"d"});
  EXPECT_EQ(Column("select count(*) from pg_indexes where tablename = '" + to +
                   "' and indexdef like 'CREATE INDEX %(name, code)'"),
            std::vector<std::string>{"1"});
}

// Foreign keys are listed with their fields in order and their cascades; added to tables
// made without them, one over dirty data or a missing table is a line naming it and why,
// and the others are made.
TEST_F(PostgresTest, RelationshipsAreListedAndAdded) {
  const std::string parent = Lower("p"), child = Lower("c"), clean = Lower("clean"),
                    dirty = Lower("dirty");
  Exec("drop table if exists " + child + ", " + clean + ", " + dirty + ", " + parent);
  Exec("create table " + parent + " (a integer, b text, primary key (a, b))");
  Exec("create table " + child + " (id integer primary key, pb text, pa integer, constraint " +
       Lower("fk") + " foreign key (pa, pb) references " + parent +
       " (a, b) on delete cascade)");
  std::vector<TRelationDef> mine;
  for (const TRelationDef& rel : PgRelationships(*admin_))
    if (rel.Table == child) mine.push_back(rel);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].Name, Lower("fk"));
  EXPECT_EQ(mine[0].RefTable, parent);
  EXPECT_EQ(mine[0].Fields, (std::vector<std::string>{"pa", "pb"}));
  EXPECT_EQ(mine[0].RefFields, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(mine[0].CascadeDelete);
  EXPECT_FALSE(mine[0].CascadeUpdate);

  Exec("create table " + clean + " (id integer, pa integer, pb text)");
  Exec("create table " + dirty + " (id integer, pa integer, pb text)");
  Exec("insert into " + parent + " values (1, 'x')");
  Exec("insert into " + clean + " values (1, 1, 'x'), (2, null, null)");
  Exec("insert into " + dirty + " values (1, 2, 'y')");
  TRelationDefs wanted(3);
  wanted[0] = {Lower("fk_clean"), clean, {"pa", "pb"}, parent, {"a", "b"}, true, false};
  wanted[1] = {Lower("fk_dirty"), dirty, {"pa", "pb"}, parent, {"a", "b"}, false, false};
  wanted[2] = {Lower("fk_ghost"), clean, {"pa"}, Lower("ghost"), {"id"}, false, false};
  const std::vector<std::string> lines = AddPgRelationships(*admin_, wanted);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(Lower("fk_dirty")), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("violates foreign key constraint"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(Lower("ghost") + " is not in the database"), std::string::npos)
      << lines[1];
  EXPECT_EQ(Column("select format('%s %s %s', conname, confupdtype, confdeltype) from "
                   "pg_constraint where contype = 'f' and conrelid in ('" + clean + "'::regclass, '" +
                   dirty + "'::regclass)"),
            std::vector<std::string>{Lower("fk_clean") + " c a"});
}

}  // namespace
}  // namespace trundle
