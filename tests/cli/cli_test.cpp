// trundle-cli as a user runs it: arguments in, log and exit status out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "cli/options.h"
#include "databases/access/new_database.h"
#include "databases/dbase/dbase_file.h"
#include "engine/datetime.h"
#include "tests/databases/access/access_test_util.h"
#include "tests/test_files.h"

namespace trundle {
namespace {

// The source given again as DEST, by another path or through a link, is refused before
// anything is opened: the file is not appended to itself.
TEST(CliTest, TheSourceAsItsOwnDestinationIsRefused) {
  ScratchFolder dir;
  const std::string csv = "ID,NAME\n1,Ann\n";
  WriteFile(dir / "in.csv", csv);
  std::filesystem::create_symlink(dir / "in.csv", dir / "link.txt");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.csv", "in.csv"}, {"in.csv", "./in.csv"},
        {"in.csv", dir / "in.csv"}, {"--dest-kind", "text", "in.csv", "link.txt"}}) {
    SCOPED_TRACE(args.back());
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is the source file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "in.csv"), csv);
  }
  // Another file of the same name elsewhere is another file.
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(RunCli(dir, {"in.csv", "sub/in.csv"}).status, 0);
}

// --if-exists: an existing DEST is appended to (the default, and said so), made anew,
// or left alone with the run refused.
TEST(CliTest, IfExistsAppendsReplacesOrRefuses) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "ID,NAME\n1,Ann\n");
  ASSERT_EQ(RunCli(dir, {"in.csv", "out.csv"}).status, 0);
  const std::string once = ReadFile(dir / "out.csv");
  const CliRun append = RunCli(dir, {"in.csv", "out.csv"});
  EXPECT_EQ(append.status, 0);
  EXPECT_NE(append.out.find("The destination table exists: the records are appended to it\n"),
            std::string::npos)
      << append.out;
  EXPECT_EQ(ReadFile(dir / "out.csv"), once + "\"1\",\"Ann\"\r\n");

  const CliRun replace = RunCli(dir, {"--if-exists", "replace", "in.csv", "out.csv"});
  EXPECT_EQ(replace.status, 0) << replace.err;
  EXPECT_NE(replace.out.find("out.csv exists: it is replaced by the source's table\n"),
            std::string::npos)
      << replace.out;
  EXPECT_EQ(ReadFile(dir / "out.csv"), once);

  const CliRun fail = RunCli(dir, {"--if-exists", "fail", "in.csv", "out.csv"});
  EXPECT_EQ(fail.status, 1);
  EXPECT_EQ(fail.err, "trundle-cli: out.csv exists: the run will not start (--if-exists fail)\n");
  EXPECT_EQ(fail.out, "");
  EXPECT_EQ(ReadFile(dir / "out.csv"), once);
  EXPECT_EQ(RunCli(dir, {"--if-exists", "fail", "in.csv", "new.csv"}).status, 0);

  // A table that keeps its records, and a word the option does not know: usage errors.
  EXPECT_EQ(RunCli(dir, {"--if-exists", "replace", "in.csv", "t.dbf"}).status, 2);
  EXPECT_EQ(RunCli(dir, {"--if-exists", "overwrite", "in.csv", "out.csv"}).err,
            "trundle-cli: unknown --if-exists 'overwrite' (append, replace or fail)\n"
            "Try 'trundle-cli --help'.\n");
}

TEST(CliTest, UsageErrorsExitWithTwo) {
  ScratchFolder dir;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "trundle-cli: expected SOURCE and DEST\n"},
      {{"--bogus", "a.csv", "b.csv"}, "trundle-cli: unknown option --bogus\n"},
      {{"a.csv", "b.xyz"}, "trundle-cli: cannot tell the kind of b.xyz (use --dest-kind)\n"},
      {{"--dest-kind", "rtf", "a.csv", "b"},
       "trundle-cli: unknown kind 'rtf' (csv, text, html, dbase, paradox, access, oracle, sqlite, "
       "postgresql, odbc or pg)\n"},
      {{"a.html", "b.csv"}, "trundle-cli: an HTML page cannot be a source\n"},
      {{"--source-dao", "dao40", "a.mdb", "b.csv"},
       "trundle-cli: unknown DAO version 'dao40' (dao35, dao36)\n"},
      {{"--list-tables", "a.csv"},
       "trundle-cli: --list-tables needs a database (.mdb, .accdb, .sqlite, postgresql://), not "
       "a.csv\n"},
      {{"--list-tables", "a.mdb", "b.csv"},
       "trundle-cli: --list-tables takes the database and nothing else\n"},
      {{"a.csv", "b.accdb"}, "trundle-cli: a destination database needs --dest-table\n"},
      {{"--source-password-env", "TRUNDLE_NO_SUCH_VAR", "a.csv", "b.csv"},
       "trundle-cli: option --source-password-env does not apply to a csv source\n"},
      {{"--source-table", "t", "a.dbf", "b.csv"},
       "trundle-cli: option --source-table does not apply to a dbase source\n"},
      {{"--dest-user", "u", "a.csv", "b.db"},
       "trundle-cli: option --dest-user does not apply to a paradox destination\n"},
      {{"--dest-encoding", "cp1252", "a.csv", "b.html"},
       "trundle-cli: option --dest-encoding does not apply to a html destination\n"},
      {{"--html-title", "T", "a.csv", "b.csv"},
       "trundle-cli: option --html-title applies to an HTML destination, not to a csv one\n"},
      {{"--html-banner", "b.html", "a.csv", "b.tsv"},
       "trundle-cli: option --html-banner applies to an HTML destination, not to a text one\n"},
      {{"--source-encoding", "klingon", "a.csv", "b.csv"},
       "trundle-cli: Unknown code page klingon\n"},
      {{"--source-sql", "select 1", "a.csv", "b.csv"},
       "trundle-cli: --source-sql needs a source that runs SQL; a csv file is read whole\n"},
      {{"--source-sql", "select 1", "--source-kind", "text", "a.dbf", "b.csv"},
       "trundle-cli: --source-sql needs a source that runs SQL; a text file is read whole\n"},
      {{"--clipboard", "--dest-kind", "csv", "a.csv", "b.csv"},
       "trundle-cli: --clipboard needs a tab-delimited destination\n"},
      {{"--dest-kind", "dbase", "a.csv", "-"},
       "trundle-cli: standard output (-) takes csv, text or html, not dbase\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.message);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(RunCli(dir, {"--version"}).out, std::string("trundle-cli ") + TRUNDLE_VERSION + "\n");
  EXPECT_EQ(RunCli(dir, {"--help"}).status, 0);
}

TEST(CliTest, AWholeRunPrintsItsLogAndExitsWithZero) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "name,qty\r\nann,1\r\nbob,2\r\n");
  const CliRun run = RunCli(dir, {"in.csv", "out.tsv"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string log = run.out.substr(run.out.find('\n') + 1);  // past "Commenced: "
  EXPECT_EQ(log.substr(0, log.find("Completed: ")),
            "Moving data from in.csv to out.tsv\n\nReading table\n2 records read\nReading "
            "table\nTable doesn't exist or is empty\nout.tsv does not exist yet: it is created\nTable created\nMoving "
            "data\n2 records "
            "moved\nWriting table\n2 records written\n\n");
  EXPECT_EQ(ReadFile(dir / "out.tsv"), "\"NAME\"\t\"QTY\"\r\n\"ann\"\t\"1\"\r\n\"bob\"\t\"2\"\r\n");
  EXPECT_EQ(RunCli(dir, {"--quiet", "in.csv", "out2.csv"}).out, "");
}

TEST(CliTest, OutcomesOfARunThatCannotMoveOrIsStopped) {
  ScratchFolder dir;
  const CliRun missing = RunCli(dir, {"nope.csv", "out.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Table doesn't exist or is empty\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));

  WriteFile(dir / "in.csv", "a\r\n1\r\n");
  const CliRun clip = RunCli(dir, {"--clipboard", "in.csv"});
  EXPECT_EQ(clip.status, 3);
  EXPECT_EQ(clip.err, "Can't put the table on the clipboard: no clipboard is available\n");
  EXPECT_NE(clip.out.find("Moving data from in.csv to clipboard\n"), std::string::npos);
}

// A destination that cannot be created or opened exits with 1, whether that is found
// when the table is opened (dBase, Paradox) or when its file is made (text, written whole
// at the end); nothing is left behind.
TEST(CliTest, DestinationsThatCannotBeWrittenExitWithOne) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "a,b\r\n1,2\r\n");
  WriteFile(dir / "plain", "x");
  for (const char* folder : {"adir.csv", "adir.dbf", "adir.db", "adir.html"})
    std::filesystem::create_directory(dir / folder);
  for (const char* dest : {"adir.csv", "adir.dbf", "adir.db", "adir.html", "plain/new.csv",
                           "plain/new.dbf", "plain/new.db"}) {
    const CliRun run = RunCli(dir, {"in.csv", dest});
    EXPECT_EQ(run.status, 1) << dest << "\n" << run.out << run.err;
  }
  // Permissions, as a user they bind (root writes anywhere).
  ASSERT_EQ(RunCli(dir, {"in.csv", "old.dbf"}).status, 0);
  std::filesystem::create_directory(dir / "ro");
  ASSERT_EQ(RunCli(dir, {"in.csv", "ro/in.dbf"}).status, 0);
  chmod((dir / "old.dbf").c_str(), 0444);
  chmod((dir / "ro").c_str(), 0555);
  chmod(dir.path().c_str(), 0777);
  chmod((dir / "in.csv").c_str(), 0644);
  const std::string as_user = getuid() == 0 ? "runuser -u nobody --" : "";
  for (const char* dest : {"ro/new.csv", "ro/new.html", "ro/new.dbf", "ro/new.db", "ro/in.dbf",
                           "old.dbf"}) {
    const CliRun run = RunCli(dir, {"in.csv", dest}, as_user);
    EXPECT_EQ(run.status, 1) << dest << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("Permission denied"), std::string::npos) << dest;
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "ro"))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"in.cpg", "in.dbf"}));
}

TEST(CliTest, ADashSendsTheTableToStandardOutputAndTheLogToStandardError) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "name\r\nann\r\n");
  for (const char* kind : {"csv", "text"}) {
    const CliRun run = RunCli(dir, {"--dest-kind", kind, "in.csv", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\"NAME\"\r\n\"ann\"\r\n");
    EXPECT_NE(run.err.find("Moving data from in.csv to -\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("The records are written to standard output\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1 records written\n"), std::string::npos) << run.err;
  }
  EXPECT_EQ(RunCli(dir, {"in.csv", "-"}).out, "\"NAME\"\r\n\"ann\"\r\n");  // csv unless told
}

// The source is a FIFO, so that the signal surely comes while the run is under way: the
// program is reading it once our open for writing returns.
TEST(CliTest, ASignalEndsTheRunAndLeavesTheDestinationAlone) {
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    ScratchFolder dir;
    const std::string fifo = dir / "in.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(dir / "out.csv", "\"A\"\r\n\"old\"\r\n");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string out = dir / "out.csv";
    std::vector<char*> argv = {const_cast<char*>(TRUNDLE_CLI), const_cast<char*>(fifo.c_str()),
                               const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TRUNDLE_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    kill(pid, signal);
    const std::string text = "a\r\n1\r\n2\r\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), status);
    const std::string log = ReadFile(dir / "stdout");
    EXPECT_NE(log.find("Stopped on request: 0 records moved\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Elapsed time: "), std::string::npos) << log;
    EXPECT_EQ(ReadFile(dir / "out.csv"), "\"A\"\r\n\"old\"\r\n");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.csv", "out.csv", "stderr", "stdout"}));
  }
}

// Waits for a child at most `seconds`; kills it and returns -1 when it is still running,
// so that a run that ignores its signal fails the test instead of hanging it.
int WaitOrKill(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid)
      return WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
    usleep(50 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// A run blocked on a pipe (a named pipe no one opens, standard output no one reads)
// still ends on SIGINT or SIGTERM, with its status, and a file destination as it was.
TEST(CliTest, ASignalEndsARunBlockedOnAPipe) {
  ScratchFolder dir;
  std::string big = "a,b\r\n";
  for (int i = 0; i < 100000; ++i) big += std::to_string(i) + ",some text to fill the pipe\r\n";
  WriteFile(dir / "big.csv", big);
  WriteFile(dir / "old.csv", "\"A\"\r\n\"old\"\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool stdout_pipe;  // standard output a pipe that is never read
    int signal;
  } cases[] = {
      {"a destination pipe with no reader",
       {"--dest-kind", "csv", "big.csv", "fifo"},
       false,
       SIGTERM},
      {"a source pipe with no writer", {"--source-kind", "csv", "fifo", "old.csv"}, false, SIGINT},
      {"standard output that no one reads", {"big.csv", "-"}, true, SIGTERM},
  };
  for (const Case& c : cases) {
    const std::string fifo = dir / "fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int out_pipe[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (c.stdout_pipe) {
      ASSERT_EQ(pipe(out_pipe), 0);
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "stdout").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {TRUNDLE_CLI};
    for (const std::string& a : c.args)
      args.push_back(a == "fifo" || a.find('.') != std::string::npos ? dir / a : a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TRUNDLE_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (c.stdout_pipe) close(out_pipe[1]);
    usleep(700 * 1000);  // long enough to be blocked; the signal must work at any moment
    kill(pid, c.signal);
    EXPECT_EQ(WaitOrKill(pid, 20), 128 + c.signal) << c.what;
    if (c.stdout_pipe) close(out_pipe[0]);
    EXPECT_EQ(ReadFile(dir / "old.csv"), "\"A\"\r\n\"old\"\r\n") << c.what;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"big.csv", "fifo", "old.csv", "stderr", "stdout"}))
        << c.what;
  }
}

TEST(CliTest, HtmlTitleDefaultsToTheFileNameAndEncodingsApply) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "N\r\n\xCE\xF4\xE8\xF1\r\n");
  // The title is cut at the name's first dot, as the window cuts it.
  EXPECT_EQ(RunCli(dir, {"--source-encoding", "cp1251", "in.csv", "Sales 2026.final.html"}).status,
            0);
  const std::string page = ReadFile(dir / "Sales 2026.final.html");
  EXPECT_NE(page.find("<TITLE>Sales 2026</TITLE>"), std::string::npos);
  EXPECT_NE(page.find(">Офис<"), std::string::npos);
  EXPECT_EQ(
      RunCli(dir, {"--source-encoding", "cp1251", "--dest-encoding", "koi8-r", "in.csv", "out.csv"})
          .status,
      0);
  EXPECT_EQ(ReadFile(dir / "out.csv"), "\"N\"\r\n\"\xEF\xC6\xC9\xD3\"\r\n");
}

TEST(CliTest, TableFilesByRelativePaths) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub/in.csv", "a,b\r\n1,x\r\n2,y\r\n");
  for (const char* table : {"sub/t.dbf", "sub/t.db"}) {
    const CliRun in = RunCli(dir, {"sub/in.csv", table});
    EXPECT_EQ(in.status, 0) << in.out;
    EXPECT_NE(in.out.find("2 records moved\n"), std::string::npos) << in.out;
    const CliRun out = RunCli(dir, {table, "sub/out.csv"});
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_EQ(ReadFile(dir / "sub/out.csv"), "\"A\",\"B\"\r\n\"1\",\"x\"\r\n\"2\",\"y\"\r\n");
    std::filesystem::remove(dir / "sub/out.csv");
  }
}

TEST(CliTest, ANameForTwoKindsOfTableIsAnError) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "a\r\n1\r\n");
  ASSERT_EQ(RunCli(dir, {"in.csv", "amb.dbf"}).status, 0);
  ASSERT_EQ(RunCli(dir, {"in.csv", "amb.db"}).status, 0);
  for (const char* sql : {"select * from amb", "select count(*) from amb"}) {
    const CliRun run = RunCli(dir, {"--source-sql", sql, "amb.dbf", "out.csv"});
    EXPECT_EQ(run.status, 1) << sql;
    EXPECT_NE(run.out.find("The table name amb matches " + (dir / "amb.dbf") + " and " +
                           (dir / "amb.db") + "; write it with the file's extension\n"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  }
  EXPECT_EQ(RunCli(dir, {"--source-sql", "select * from amb.db", "amb.dbf", "out.csv"}).status, 0);
}

// The kind decides the engine of a table file; the extension only proposes the kind.
TEST(CliTest, TheKindGivenOpensTheFileWhateverItsExtension) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "a,b\r\n1,x\r\n2,y\r\n");
  struct Case {
    const char* kind;
    const char* table;
  } cases[] = {{"dbase", "outx"}, {"paradox", "p.dbf"}, {"dbase", "d.db"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    for (int round = 0; round < 2; ++round) {  // created, then appended to
      const CliRun run = RunCli(dir, {"in.csv", c.table, "--dest-kind", c.kind});
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_NE(run.out.find("2 records moved\n"), std::string::npos) << run.out;
    }
    const CliRun back = RunCli(dir, {c.table, "back.csv", "--source-kind", c.kind});
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(ReadFile(dir / "back.csv"),
              "\"A\",\"B\"\r\n\"1\",\"x\"\r\n\"2\",\"y\"\r\n\"1\",\"x\"\r\n\"2\",\"y\"\r\n");
    std::filesystem::remove(dir / "back.csv");
  }
  // A Paradox header holds its size (0x0800) at offset 2 and its file type (2, a table
  // without a key) at 4; a dBase file starts with its version byte.
  const std::string paradox = ReadFile(dir / "p.dbf");
  ASSERT_GT(paradox.size(), 5u);
  EXPECT_EQ(paradox.substr(2, 3), std::string("\x00\x08\x02", 3));
  EXPECT_EQ(ReadFile(dir / "d.db")[0], '\x03');
}

// CSV -> dBase -> CSV -> dBase under each locale: what the program writes in the
// locale's forms (12/31/2000, 31.12.2000, 12,5) goes back into date, number and logical
// fields, and so does the ISO text it started from.
TEST(CliTest, TypedValuesRoundTripThroughTextUnderEachLocale) {
  struct Case {
    const char* locale;
    const char* date;    // 31 December 2000 as the locale writes it
    const char* number;  // 12.5
  } cases[] = {{"C", "2000-12-31", "12.5"},
               {"en_US.UTF-8", "12/31/2000", "12.5"},
               {"de_DE.UTF-8", "31.12.2000", "12,5"}};
  const TFieldDefs fields = {{"NAME", ftString, 10},
                             {"BORN", ftDate},
                             {"PRICE", ftFloat, 12, 3},
                             {"QTY", ftInteger},
                             {"OK", ftBoolean}};
  std::string missing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    if (locale_t loc = newlocale(LC_ALL_MASK, c.locale, nullptr)) {
      freelocale(loc);
    } else {
      missing += std::string(missing.empty() ? "" : ", ") + c.locale;
      continue;
    }
    ScratchFolder dir;
    const std::string env = std::string("LC_ALL=") + c.locale;
    WriteFile(dir / "in.csv",
              "NAME,BORN,PRICE,QTY,OK\r\n"
              "ann,2000-12-31,12.5,3,T\r\n"
              "bob,1850-01-02,-0.125,-7,F\r\n"
              ",,,,\r\n");
    for (const char* table : {"t1.dbf", "t2.dbf"}) CreateDBaseTable(dir / table, fields, {});
    const std::vector<std::vector<std::string>> steps = {{"in.csv", "t1.dbf"},
                                                         {"t1.dbf", "out1.csv"},
                                                         {"out1.csv", "t2.dbf"},
                                                         {"t2.dbf", "out2.csv"}};
    for (const std::vector<std::string>& step : steps) {
      const CliRun run = RunCli(dir, step, env);
      ASSERT_EQ(run.status, 0) << step[0] << " -> " << step[1] << "\n" << run.out << run.err;
      EXPECT_NE(run.out.find("3 records moved\n"), std::string::npos) << run.out;
    }
    const std::string text = ReadFile(dir / "out1.csv");
    EXPECT_NE(text.find(std::string("\"") + c.date + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"") + c.number + "\""), std::string::npos) << text;
    EXPECT_EQ(ReadFile(dir / "out2.csv"), text);
    auto read_all = [&dir](const std::string& table) {
      auto reader = OpenDBaseTable(dir / table, {});
      std::vector<std::vector<Variant>> rows;
      std::vector<Variant> row;
      while (reader->Next(row)) rows.push_back(row);
      return rows;
    };
    const auto first = read_all("t1.dbf");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(first[0][1] == Variant::DateTime(EncodeDateTime(DateParts{2000, 12, 31})));
    EXPECT_EQ(first[1][2].ToDouble(), -0.125);
    EXPECT_TRUE(first[2][1].IsNull());
    EXPECT_TRUE(read_all("t2.dbf") == first);
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (scripts/setup.sh)";
}

TEST(CliOptionsTest, OptionsTheChosenKindsRead) {
  struct Case {
    std::vector<std::string> args;
  } accepted[] = {
      {{"--source-dao", "DAO36", "--source-table", "t", "--source-password-env", "P", "a.mdb",
        "b.csv"}},
      {{"--source-user", "u", "--source-database", "db", "--source-kind", "oracle", "x", "b.csv"}},
      {{"--source-sql", "select 1", "--source-encoding", "cp1251", "a.dbf", "b.db"}},
      {{"--dest-encoding", "cp1251", "a.csv", "b.db"}},
      {{"--dest-dao", "dao35", "--dest-table", "t", "--dest-database", "d.mdb", "a.csv", "b.mdb"}},
      {{"--html-title", "T", "--html-banner", "b.html", "a.csv", "b.htm"}},
  };
  for (const Case& c : accepted) {
    CliOptions options;
    EXPECT_EQ(ParseCliOptions(c.args, options), "") << c.args[0];
  }
  CliOptions options;
  ASSERT_EQ(ParseCliOptions({"a.csv", "b.html"}, options), "");
  EXPECT_FALSE(options.html_banner.has_value());
  // The variable is looked up for the kinds that take a password.
  EndOptions end;
  end.password_env = "TRUNDLE_NO_SUCH_VAR";
  EndDescription described;
  EXPECT_EQ(DescribeEnd(end, dkOracle, true, described),
            "the environment variable TRUNDLE_NO_SUCH_VAR is not set");
}

TEST(CliTest, FailuresSayWhyEvenWhenQuiet) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "folder.csv");
  WriteFile(dir / "empty.csv", "");
  struct Case {
    const char* source;
    std::string why;
  } cases[] = {
      {"nope.csv", "Table doesn't exist or is empty\nnope.csv: no such file\n"},
      {"folder.csv", "Table doesn't exist or is empty\nfolder.csv is a folder, not a file\n"},
      {"empty.csv", "File is empty\nempty.csv: the file has 0 bytes\n"},
      {"nope.dbf", "Table doesn't exist or is empty\nnope.dbf: no such file\n"},
  };
  for (const Case& c : cases) {
    const CliRun loud = RunCli(dir, {c.source, "out.csv"});
    EXPECT_EQ(loud.status, 1) << c.source;
    EXPECT_NE(loud.out.find(c.why), std::string::npos) << loud.out;
    const CliRun quiet = RunCli(dir, {"--quiet", c.source, "out.csv"});
    EXPECT_EQ(quiet.status, 1) << c.source;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err.substr(0, 30), "trundle-cli: nothing was moved") << c.source;
    EXPECT_NE(quiet.err.find(c.why), std::string::npos) << quiet.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  }
}

// A table wider than the 91 values text records once held goes to text and HTML whole.
TEST(CliTest, AWideDBaseTableGoesToTextAndHtml) {
  ScratchFolder dir;
  std::string header, row;
  for (int i = 0; i < 145; ++i) {
    if (i > 0) {
      header += ',';
      row += ',';
    }
    header += FieldName(i);
    row += 'v';
    row += std::to_string(i);
  }
  WriteFile(dir / "wide.csv", header + "\r\n" + row + "\r\n");
  ASSERT_EQ(RunCli(dir, {"wide.csv", "wide.dbf"}).status, 0);
  for (const char* out : {"out.csv", "out.txt", "out.html"}) {
    SCOPED_TRACE(out);
    const CliRun run = RunCli(dir, {"wide.dbf", out});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1 records moved"), std::string::npos) << run.out;
    const std::string text = ReadFile(dir / out);
    EXPECT_NE(text.find(FieldName(144)), std::string::npos);
    EXPECT_NE(text.find("v144"), std::string::npos);
  }
}

TEST(CliTest, RangeCheckErrorsNameTheFileTheLineAndTheLimit) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "a\r\n1\r\n" + std::string(256, ',') + "x\r\n");
  const CliRun wide = RunCli(dir, {"in.csv", "out.csv"});
  EXPECT_EQ(wide.status, 1);
  EXPECT_NE(wide.out.find("Range check error\nin.csv line 3: 257 values, and a text record holds "
                          "at most 256\n"),
            std::string::npos)
      << wide.out;

  // A statement of 300 columns over a table file: more than a record holds, so the
  // source does not open.
  WriteFile(dir / "one.csv", "a\r\n1\r\n");
  ASSERT_EQ(RunCli(dir, {"one.csv", "t.dbf"}).status, 0);
  std::string sql = "select a";
  for (int i = 1; i < 300; ++i) sql += ", a as " + FieldName(i);
  sql += " from t";
  const CliRun statement = RunCli(dir, {"--quiet", "--source-sql", sql, "t.dbf", "out.csv"});
  EXPECT_EQ(statement.status, 1);
  EXPECT_NE(statement.err.find("\nRange check error\n"), std::string::npos) << statement.err;
  EXPECT_NE(statement.err.find("t.dbf: the statement select a, a as F1"), std::string::npos)
      << statement.err;
  EXPECT_NE(statement.err.find(" gives 300 fields, and a record holds at most 256\n"),
            std::string::npos)
      << statement.err;
}

TEST(CliTest, BannersAndLongNamesInTheLog) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "a\r\n1\r\n");
  const CliRun no_banner = RunCli(dir, {"in.csv", "p.html"});
  EXPECT_EQ(no_banner.status, 0);
  EXPECT_NE(no_banner.out.find("\nNo banner: Banner.html was not found (nor in "),
            std::string::npos)
      << no_banner.out;
  std::filesystem::create_directory(dir / "Banner.html");
  const CliRun unreadable = RunCli(dir, {"in.csv", "q.html"});
  EXPECT_EQ(unreadable.status, 3);
  EXPECT_EQ(unreadable.err, "Could not read the banner file Banner.html: Is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "q.html"));

  // A header name of a million characters is shown cut, for every kind of table.
  const std::string name(1000000, 'N');
  WriteFile(dir / "long.csv", "a," + name + "\r\n1,2\r\n");
  for (const char* dest : {"long.dbf", "long.db"}) {
    const CliRun run = RunCli(dir, {"long.csv", dest});
    EXPECT_EQ(run.status, 0) << dest;
    EXPECT_NE(run.out.find("Field " + name.substr(0, 200) + "... (1000000 characters) stored as "),
              std::string::npos)
        << dest;
    EXPECT_LT(run.out.size(), 2000u) << dest;
  }
}

TEST(CliOptionsTest, KindsFromExtensionsAndTheProposedSql) {
  EXPECT_EQ(KindForPath("/a/B.CSV"), dkCsv);
  EXPECT_EQ(KindForPath("x.tab"), dkText);
  EXPECT_EQ(KindForPath("x.Htm"), dkHtml);
  EXPECT_EQ(KindForPath("x.dbf"), dkDBase);
  EXPECT_EQ(KindForPath("x.db"), dkParadox);
  EXPECT_EQ(KindForPath("x.MDB"), dkAccess);
  EXPECT_EQ(KindForPath("x.accdb"), dkAccess);
  EXPECT_EQ(KindForPath("dir.d/x"), std::nullopt);
  EXPECT_EQ(KindForPath("x.SQLite3"), dkSqlite);
  EXPECT_EQ(KindForPath("x.db3"), dkSqlite);
  EXPECT_EQ(KindForName("SQLite"), dkSqlite);
  EndOptions end;
  end.location = "/data/o\"k.dbf";
  EndDescription described;
  EXPECT_EQ(DescribeEnd(end, dkDBase, true, described), "");
  EXPECT_EQ(described.sql, "select * from \"/data/o\"\"k.dbf\"");
  EXPECT_EQ(described.file, "/data/o\"k.dbf");
  EXPECT_EQ(DescribeEnd(end, dkDBase, false, described), "");
  EXPECT_EQ(described.sql, "");  // nothing reads a destination through SQL

  // A database's table in brackets, so that a name with spaces is one name; DAO 3.6,
  // which reads every Access version, unless another is named.
  EndOptions access;
  access.location = "/data/shop.mdb";
  access.table = "Customer List";
  EndDescription source;
  EXPECT_EQ(DescribeEnd(access, dkAccess, true, source), "");
  EXPECT_EQ(source.sql, "select * from [Customer List]");
  EXPECT_EQ(source.database, "/data/shop.mdb");
  EXPECT_EQ(source.table, "Customer List");
  EXPECT_EQ(source.dao_version, "dao36");
  access.dao = "DAO35";
  access.sql = "select City from [Customer List]";
  EXPECT_EQ(DescribeEnd(access, dkAccess, true, source), "");
  EXPECT_EQ(source.sql, access.sql);
  EXPECT_EQ(source.dao_version, "DAO35");
}

// A SQLite database made by a run and read by the next, found by its extension or, as a
// .db file, by its first bytes; its tables listed; a statement that would change the
// source refused with the file as it was.
TEST(CliSqliteTest, ACsvTableIntoSqliteAndBack) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv",
            "Id,Name,Note\n9007199254740993,\"O'Neil, \"\"Jr\"\"\",\"two\nlines\"\n-1,Åsa,\n");
  ASSERT_EQ(RunCli(dir, {"in.csv", "shop.sqlite", "--dest-table", "People"}).status, 0)
      << ReadFile(dir / "stdout");
  EXPECT_EQ(ReadFile(dir / "shop.sqlite").substr(0, 16), std::string("SQLite format 3\0", 16));
  const CliRun list = RunCli(dir, {"--list-tables", "shop.sqlite"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "People\n");

  // Again in another letter case: the same table, appended to.
  ASSERT_EQ(RunCli(dir, {"in.csv", "shop.sqlite", "--dest-table", "PEOPLE"}).status, 0);
  const CliRun out = RunCli(dir, {"shop.sqlite", "back.csv"});
  ASSERT_EQ(out.status, 0) << out.out;
  EXPECT_NE(out.out.find("Moving data from People in shop.sqlite to back.csv\n"),
            std::string::npos)
      << out.out;
  const std::string back = ReadFile(dir / "back.csv");
  const std::string records =
      "\"9007199254740993\",\"O'Neil, \"\"Jr\"\"\",\"two\nlines\"\r\n\"-1\",\"Åsa\",\"\"\r\n";
  EXPECT_EQ(back.substr(back.find('\n') + 1), records + records);

  std::filesystem::copy_file(dir / "shop.sqlite", dir / "shop.db");
  ASSERT_EQ(RunCli(dir, {"shop.db", "again.csv", "--source-sql", "select Name from people"}).status,
            0);
  EXPECT_NE(ReadFile(dir / "again.csv").find("Åsa"), std::string::npos);

  const std::string before = ReadFile(dir / "shop.sqlite");
  const CliRun changing =
      RunCli(dir, {"shop.sqlite", "x.csv", "--source-sql", "delete from People"});
  EXPECT_EQ(changing.status, 1) << changing.out;
  EXPECT_EQ(ReadFile(dir / "shop.sqlite"), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.csv"));
  // Options SQLite does not read are usage errors, as for the other kinds.
  EXPECT_EQ(
      RunCli(dir, {"in.csv", "shop.sqlite", "--dest-table", "P", "--dest-dao", "dao36"}).status, 2);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(CliAccessTest, ListTablesPrintsTheUserTables) {
  ScratchFolder dir;
  for (const char* fixture : {"testV1997.mdb", "indexTestV2000.mdb", "empty2000.mdb"}) {
    const std::string path = testing::AccessFixture(fixture);
    const CliRun run = RunCli(dir, {"--list-tables", path});
    EXPECT_EQ(run.status, 0) << fixture << run.err;
    EXPECT_EQ(run.out, testing::CommandOutput("mdb-tables -1 " + testing::ShellWord(path)));
  }
  // Passwords come from the environment, and never show.
  testing::CopyWithPassword(testing::AccessFixture("indexTestV2000.mdb"), dir / "locked.mdb",
                            u"Hush");
  const CliRun right =
      RunCli(dir, {"--list-tables", "locked.mdb", "--source-password-env", "PW"}, "PW=Hush");
  EXPECT_EQ(right.status, 0);
  EXPECT_EQ(right.out, "Table1\nTable2\nTable3\n");
  const CliRun wrong =
      RunCli(dir, {"--list-tables", "locked.mdb", "--source-password-env", "PW"}, "PW=hush");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "Not a valid password.\n");
  EXPECT_EQ(wrong.out, "");
  const CliRun old = RunCli(dir, {"--list-tables", "locked.mdb", "--source-dao", "dao35"});
  EXPECT_EQ(old.err, "Unrecognized database format 'locked.mdb'.\n");
}

TEST(CliAccessTest, ASourceTableIsNamedOrTheOnlyOne) {
  ScratchFolder dir;
  const std::string one = testing::AccessFixture("delTestV2000.mdb");
  const CliRun only = RunCli(dir, {one, "out.csv"});
  EXPECT_EQ(only.status, 0) << only.err;
  EXPECT_NE(only.out.find("Moving data from Table in " + one + " to "), std::string::npos)
      << only.out;
  // The same rows as mdb-export gives, every value quoted and lines ended by CR LF.
  std::string want;
  for (const std::string& line :
       Lines(testing::CommandOutput("mdb-export " + testing::ShellWord(one) + " Table"))) {
    for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = line.find(',', start);
      const std::string value = line.substr(start, end - start);
      want += value[0] == '"' ? value : '"' + value + '"';
      want += end == std::string::npos ? "\r\n" : ",";
    }
  }
  EXPECT_EQ(ReadFile(dir / "out.csv"), want);

  const std::string four = testing::AccessFixture("testV1997.mdb");
  const CliRun many = RunCli(dir, {four, "out2.csv"});
  EXPECT_EQ(many.status, 2);
  EXPECT_EQ(many.err.substr(0, many.err.find('\n')),
            "trundle-cli: " + four +
                " holds 4 tables; name one with --source-table: Table1, Table2, Table3, Table4");
  // A statement names its own tables, however many the database holds.
  const CliRun sql = RunCli(dir, {four, "--source-sql", "select [A], [E] from [Table1] where [C] = 2",
                                  "sql.csv"});
  EXPECT_EQ(sql.status, 0) << sql.err;
  EXPECT_EQ(ReadFile(dir / "sql.csv"), "\"A\",\"E\"\r\n\"abcdefg\",\"333333333\"\r\n");
  const CliRun missing = RunCli(dir, {four, "--source-table", "Nope", "out2.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Reading from table\nTable doesn't exist\n"), std::string::npos);
  const CliRun old = RunCli(dir, {"--source-dao", "dao35", one, "out2.csv"});
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.err, "Unrecognized database format '" + one + "'.\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out2.csv"));
}

// A folder named like a database is refused as a file that is no database is, as source
// and as destination, --create-database or not, and by --list-tables and --check-access.
TEST(CliAccessTest, AFolderNamedLikeADatabaseIsNoDatabase) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "shop.mdb");
  WriteFile(dir / "notes.mdb", "not a database\n");
  WriteFile(dir / "in.csv", "a\r\n1\r\n");
  for (const char* name : {"shop.mdb", "notes.mdb"}) {
    SCOPED_TRACE(name);
    const std::string refusal = std::string(name) + " is not an Access database\n";
    const CliRun source = RunCli(dir, {"--source-table", "T", name, "out.csv"});
    EXPECT_EQ(source.status, 1);
    EXPECT_NE(source.out.find("Reading from table\n" + refusal), std::string::npos) << source.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
    for (bool create : {false, true}) {
      std::vector<std::string> args = {"in.csv", name, "--dest-table", "T"};
      if (create) args.push_back("--create-database");
      const CliRun dest = RunCli(dir, args);
      EXPECT_EQ(dest.status, 1);
      EXPECT_NE(dest.out.find("Reading from table\n" + refusal), std::string::npos) << dest.out;
    }
    const CliRun list = RunCli(dir, {"--list-tables", name});
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, refusal);
    const CliRun check = RunCli(dir, {"--check-access", name});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(refusal), std::string::npos) << check.out;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "shop.mdb"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "shop.mdb"));
  EXPECT_EQ(ReadFile(dir / "notes.mdb"), "not a database\n");
}

TEST(CliAccessTest, AccessIntoDBaseAndAnExistingAccessDestination) {
  ScratchFolder dir;
  const std::string jet3 = testing::AccessFixture("testV1997.mdb");
  const CliRun in = RunCli(dir, {"--source-table", "table1", "--source-sql",
                                 "select A, E from Table1 where I", jet3, "t.dbf"});
  EXPECT_EQ(in.status, 0) << in.out << in.err;
  EXPECT_NE(in.out.find("1 records moved\n"), std::string::npos) << in.out;
  EXPECT_EQ(RunCli(dir, {"t.dbf", "t.csv"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "t.csv"), "\"A\",\"E\"\r\n\"abcdefg\",\"333333333\"\r\n");

  // A key the table's primary key holds stops the run: the file stays as it was.
  WriteFile(dir / "shop.mdb", ReadFile(testing::AccessFixture("indexTestV2000.mdb")));
  const std::string before = ReadFile(dir / "shop.mdb");
  WriteFile(dir / "keys.csv", "id,data\r\n7,x\r\n2,y\r\n");
  const CliRun out = RunCli(dir, {"keys.csv", "shop.mdb", "--dest-table", "Table2"});
  EXPECT_NE(out.status, 0);
  EXPECT_NE(out.err.find("Record 2 could not be written to table Table2 of shop.mdb: index "
                         "PrimaryKey already holds the key id = 2"),
            std::string::npos)
      << out.err;
  EXPECT_EQ(ReadFile(dir / "shop.mdb"), before);

  // Into a table without indexes of a database with a password: A goes to the field a.
  testing::CopyWithPassword(testing::AccessFixture("delTestV1997.mdb"), dir / "del.mdb", u"Pw1");
  const std::vector<std::string> args = {
      "t.csv", "del.mdb",    "--dest-table", "table", "--dest-password-env",
      "PW",    "--dest-dao", "dao35"};
  EXPECT_EQ(RunCli(dir, args, "PW=pw1").status, 1);
  const CliRun append = RunCli(dir, args, "PW=Pw1");
  EXPECT_EQ(append.status, 0) << append.out << append.err;
  EXPECT_NE(append.out.find("1 records moved\n"), std::string::npos) << append.out;
  EXPECT_NE(append.out.find("Field E: 1 value was not written"), std::string::npos) << append.out;
  EXPECT_EQ(
      RunCli(dir, {"--source-table", "Table", "--source-password-env", "PW", "del.mdb", "back.csv"},
             "PW=Pw1")
          .status,
      0);
  EXPECT_EQ(ReadFile(dir / "back.csv"),
            "\"a\",\"b\"\r\n\"z\",\"y\"\r\n\"v\",\"u\"\r\n\"abcdefg\",\"\"\r\n");
}

TEST(CliAccessTest, CheckAccessPrintsFindingsAndExitsOneWhenUnsound) {
  ScratchFolder dir;
  const CliRun sound = RunCli(dir, {"--check-access", testing::AccessFixture("testV1997.mdb")});
  EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
  EXPECT_NE(sound.out.find("testV1997.mdb: 10 tables, "), std::string::npos) << sound.out;
  EXPECT_NE(sound.out.find(" rows: sound\n"), std::string::npos) << sound.out;

  // Table1's stored row count (at byte 12 of its definition, page 29) one too high.
  std::string bytes = ReadFile(testing::AccessFixture("testV1997.mdb"));
  bytes[29 * 2048 + 12] = char(bytes[29 * 2048 + 12] + 1);
  WriteFile(dir / "bad.mdb", bytes);
  const CliRun bad = RunCli(dir, {"--check-access", "bad.mdb"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(
      bad.out.find("bad.mdb: fault: table Table1: its definition counts 3 rows, it holds 2\n"),
      std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find(": 1 fault, 0 notes\n"), std::string::npos) << bad.out;

  WriteFile(dir / "text.mdb", "not a database");
  const CliRun unreadable = RunCli(dir, {"--check-access", "text.mdb"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.out.find("text.mdb: fault: cannot be read: text.mdb is not an Access"),
            std::string::npos)
      << unreadable.out;

  EXPECT_EQ(RunCli(dir, {"--check-access", "bad.mdb", "x.csv"}).err,
            "trundle-cli: --check-access takes the database and nothing else\n"
            "Try 'trundle-cli --help'.\n");
}

TEST(CliOptionsTest, ServerEnds) {
  // A connection string names a server whatever it ends with; so does the kind odbc.
  EXPECT_EQ(KindForPath("Driver=x;Database=/d/shop.db"), dkOracle);
  EXPECT_EQ(KindForPath("dsn=shop"), dkOracle);
  EXPECT_EQ(KindForName("ODBC"), dkOracle);
  EXPECT_EQ(KindForName("oracle"), dkOracle);

  setenv("TRUNDLE_TEST_PW", "pw;1", 1);
  EndOptions end;
  end.location = "DSN=shop";
  end.table = "orders";
  end.user = "clerk";
  end.password_env = "TRUNDLE_TEST_PW";
  EndDescription source;
  EXPECT_EQ(DescribeEnd(end, dkOracle, true, source), "");
  EXPECT_EQ(source.database, "DSN=shop");
  EXPECT_EQ(source.table, "orders");
  EXPECT_EQ(source.sql, "");  // the adaptor names the table, quoted, once logged on
  EXPECT_EQ(source.user, "clerk");
  EXPECT_EQ(source.password, "pw;1");
  unsetenv("TRUNDLE_TEST_PW");
}

// --batch-size takes 1 to 1,000,000 records for a destination that commits in batches,
// and reaches the job; --create-table is a server destination's. Anything else is a
// usage error that says why.
TEST(CliOptionsTest, BatchSizeAndCreateTable) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"--batch-size", "1", "a.csv", "b.sqlite"}, ""},
      {{"--batch-size", "1000000", "a.csv", "DSN=shop", "--dest-table", "t"}, ""},
      {{"--batch-size", "50000", "a.csv", "postgresql://h/d", "--dest-table", "t"}, ""},
      {{"--batch-size", "0", "a.csv", "b.sqlite"}, "from 1 to 1000000, not '0'"},
      {{"--batch-size", "1000001", "a.csv", "b.sqlite"}, "not '1000001'"},
      {{"--batch-size", "-5", "a.csv", "b.sqlite"}, "not '-5'"},
      {{"--batch-size", "12x", "a.csv", "b.sqlite"}, "not '12x'"},
      {{"--batch-size", "99999999999999999999", "a.csv", "b.sqlite"}, "not '9999"},
      {{"--batch-size"}, "needs a value"},
      {{"--batch-size", "10", "a.csv", "b.csv"}, "commits in batches (access, oracle, sqlite or "
                                                 "postgresql), not to a csv one"},
      {{"--batch-size", "10", "a.csv", "b.html"}, "not to a html one"},
      {{"--batch-size", "10", "a.csv", "b.dbf"}, "not to a dbase one"},
      {{"--batch-size", "10", "--clipboard", "a.csv"}, "not to the clipboard"},
      {{"--create-table", "a.csv", "DSN=shop", "--dest-table", "t"}, ""},
      {{"--create-table", "a.csv", "postgresql://h/d", "--dest-table", "t"}, ""},
      {{"--create-table", "a.csv", "b.sqlite"},
       "--create-table applies to a server destination (oracle or postgresql); a sqlite "
       "destination's missing table is created without it"},
  };
  for (const Case& c : cases) {
    CliOptions options;
    const std::string error = ParseCliOptions(c.args, options);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.args[1];
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  CliOptions options;
  ASSERT_EQ(ParseCliOptions({"--batch-size", "250", "--create-table", "a.csv", "DSN=shop",
                             "--dest-table", "t"},
                            options),
            "");
  JobDescription job;
  ASSERT_EQ(DescribeJob(options, job), "");
  EXPECT_EQ(job.batch_size, 250);
  EXPECT_TRUE(job.destination.create_table);
  ASSERT_EQ(ParseCliOptions({"a.csv", "b.sqlite"}, options = CliOptions()), "");
  ASSERT_EQ(DescribeJob(options, job = JobDescription()), "");
  EXPECT_EQ(job.batch_size, 1000);
  EXPECT_FALSE(job.destination.create_table);
}

// A password written into a connection string would show in the process list: refused,
// wherever in the string and however spelt; a stored data source's password is the
// driver's business.
TEST(CliOptionsTest, APasswordInAConnectionStringIsAUsageError) {
  const std::string refused =
      "a password in the connection string shows in the process list; leave PWD out and put "
      "the password in an environment variable named by ";
  struct Case {
    std::vector<std::string> args;
    const char* option;  // nullptr: accepted
  } cases[] = {
      {{"a.csv", "Driver=x;Server=h;PWD=secret", "--dest-table", "t"}, "--dest-password-env"},
      {{"a.csv", "Driver=x; pwd = {a;b};Server=h", "--dest-table", "t"}, "--dest-password-env"},
      {{"--source-kind", "odbc", "DSN=shop;Password=x", "b.csv"}, "--source-password-env"},
      {{"--source-kind", "odbc", "--source-database", "Driver=y;PWD=z", "shop", "b.csv"},
       "--source-password-env"},
      {{"--list-tables", "Driver=x;PwD=s"}, "--source-password-env"},
      // PWD inside a braced value is part of that value, not an attribute.
      {{"a.csv", "Driver={odd;PWD=x}};y};Server=h", "--dest-table", "t"}, nullptr},
      {{"a.csv", "Driver=x;Server=h;UID=clerk", "--dest-table", "t"}, nullptr},
      {{"--source-kind", "odbc", "shop_dsn", "b.csv"}, nullptr},
  };
  for (const Case& c : cases) {
    CliOptions options;
    EXPECT_EQ(ParseCliOptions(c.args, options), c.option ? refused + c.option : "")
        << c.args[c.args.size() > 2 ? 1 : 0];
  }
}

// The same for a PostgreSQL URI or keyword string, which is the kind by its form alone.
TEST(CliOptionsTest, APasswordInAPostgresLocationIsAUsageError) {
  const std::string refused =
      "a password in the connection shows in the process list; leave it out and put the "
      "password in an environment variable named by ";
  struct Case {
    std::vector<std::string> args;
    const char* option;  // nullptr: accepted
  } cases[] = {
      {{"a.csv", "postgresql://u:secret@127.0.0.1/db", "--dest-table", "t"}, "--dest-password-env"},
      {{"postgres://127.0.0.1/db?password=x", "b.csv"}, "--source-password-env"},
      {{"--source-kind", "pg", "host='unclosed password=x", "b.csv"}, "--source-password-env"},
      {{"--source-kind", "pg", "host=h password=x dbname=d", "b.csv"}, "--source-password-env"},
      {{"--list-tables", "postgresql://u:s@h/d"}, "--source-password-env"},
      {{"a.csv", "postgresql://u@127.0.0.1:5432/db?sslmode=disable", "--dest-table", "t",
        "--dest-password-env", "PW"},
       nullptr},
      {{"--source-kind", "postgresql", "host=h dbname=password", "b.csv"}, nullptr},
  };
  for (const Case& c : cases) {
    CliOptions options;
    EXPECT_EQ(ParseCliOptions(c.args, options), c.option ? refused + c.option : "")
        << c.args[c.args.size() > 2 ? 1 : 0];
  }
  CliOptions options;
  ASSERT_EQ(ParseCliOptions({"postgres://h/d", "out.csv"}, options), "");
  EXPECT_EQ(*options.source.kind, dkPostgres);
}

// --create-database: a missing Access destination starts as an empty database that our
// verifier and mdbtools accept; without the option it is still missing.
TEST(CliAccessTest, CreateDatabaseMakesAMissingDestination) {
  ScratchFolder dir;
  WriteFile(dir / "t.csv", "NAME,CITY\r\nann,Oslo\r\n");
  const CliRun missing = RunCli(dir, {"t.csv", "new.mdb", "--dest-table", "People"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Reading from table\nDatabase doesn't exist\n"), std::string::npos)
      << missing.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "new.mdb"));

  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"t.csv", "out.dbf", "--create-database"}, "needs an Access destination"},
           {{"t.csv", "new.accdb", "--dest-table", "T", "--create-database"}, "not an .accdb"},
           {{"t.csv", "new.mdb", "--dest-table", "T", "--dest-dao", "dao35", "--create-database"},
            "DAO 3.5 cannot open"}}) {
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }

  const CliRun create =
      RunCli(dir, {"--create-database", "t.csv", "new.mdb", "--dest-table", "People"});
  EXPECT_EQ(create.status, 0) << create.out << create.err;
  EXPECT_EQ(create.out.substr(0, create.out.find('\n') + 1),
            "Created the empty Access database new.mdb\n");
  EXPECT_NE(create.out.find("Creating table\nTable created\n"), std::string::npos) << create.out;
  EXPECT_EQ(RunCli(dir, {"--check-access", "new.mdb"}).status, 0);
  const std::string path = testing::ShellWord(dir / "new.mdb");
  EXPECT_EQ(testing::CommandOutput("timeout 20 mdb-tables -1 " + path + " 2>&1"), "People\n");
  EXPECT_EQ(testing::CommandOutput("timeout 20 mdb-export " + path + " People 2>&1"),
            "NAME,CITY\n\"ann\",\"Oslo\"\n");

  // Given again, the database exists and its table takes the records.
  const CliRun again =
      RunCli(dir, {"--create-database", "t.csv", "new.mdb", "--dest-table", "People"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out.find("Created the empty"), std::string::npos) << again.out;
  EXPECT_EQ(testing::CommandOutput("timeout 20 mdb-count " + path + " People 2>&1"), "2\n");

  const CliRun nowhere =
      RunCli(dir, {"--create-database", "t.csv", "no/new.mdb", "--dest-table", "People"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, "Could not create the database no/new.mdb: No such file or directory\n");
}

// A database --create-database made goes again when the run then fails before a table is
// created in it, so that the next run without the option does not take it for the user's;
// once a table is made, the database stays, and a database that was there stays always.
TEST(CliAccessTest, ADatabaseMadeForARunThatCreatedNoTableIsRemoved) {
  ScratchFolder dir;
  const std::string removed =
      "Removed the empty Access database new.mdb this run created: no table was created in it\n";
  WriteFile(dir / "twice.csv", "A,a\r\n1,2\r\n");  // a name twice: no table is created
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--create-database", "missing.csv", "new.mdb", "--dest-table", "People"},
           {"--create-database", "twice.csv", "new.mdb", "--dest-table", "People"},
           {"--create-database", "twice.csv", "new.mdb", "--dest-table", "Bad]Name"}}) {
    SCOPED_TRACE(args[1] + " " + args[4]);
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
              "Created the empty Access database new.mdb\n");
    ASSERT_GE(run.out.size(), removed.size());
    EXPECT_EQ(run.out.substr(run.out.size() - removed.size()), removed) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "new.mdb"));
  }
  WriteFile(dir / "t.csv", "NAME\r\nann\r\n");
  const CliRun next = RunCli(dir, {"t.csv", "new.mdb", "--dest-table", "People"});
  EXPECT_EQ(next.status, 1);
  EXPECT_NE(next.out.find("Database doesn't exist"), std::string::npos) << next.out;

  // Quiet, the database goes all the same.
  EXPECT_EQ(RunCli(dir, {"--quiet", "--create-database", "missing.csv", "new.mdb", "--dest-table",
                         "People"})
                .status,
            1);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.mdb"));

  // A database that was there before the run stays, empty as it is.
  WriteFile(dir / "old.mdb", std::string(EmptyAccessDatabase()));
  const CliRun old =
      RunCli(dir, {"--create-database", "missing.csv", "old.mdb", "--dest-table", "People"});
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.out.find("Removed"), std::string::npos) << old.out;
  EXPECT_EQ(ReadFile(dir / "old.mdb"), std::string(EmptyAccessDatabase()));

  // A table created and a record then refused (30 Text fields of 250 characters make a
  // row wider than a page): the table stays.
  std::string names, values;
  for (int i = 0; i < 30; ++i) {
    names += (i ? ",F" : "F") + std::to_string(i);
    values += (i ? "," : "") + std::string(250, 'x');
  }
  WriteFile(dir / "wide.csv", names + "\r\n" + values + "\r\n");
  const CliRun failed =
      RunCli(dir, {"--create-database", "wide.csv", "new.mdb", "--dest-table", "People"});
  EXPECT_EQ(failed.status, 3) << failed.out << failed.err;
  EXPECT_NE(failed.out.find("Table created\n"), std::string::npos) << failed.out;
  EXPECT_NE(failed.err.find("could not be written"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.out.find("Removed"), std::string::npos) << failed.out;
  const std::string path = testing::ShellWord(dir / "new.mdb");
  EXPECT_EQ(testing::CommandOutput("timeout 20 mdb-tables -1 " + path + " 2>&1"), "People\n");
}

// A run killed in the middle of its appends leaves a journal; the next program to open
// the database (here a check, which only reads) puts it right and deletes it, and the
// table then holds its old rows and whole batches of the new ones, in order.
TEST(CliAccessTest, AJournalAKilledRunLeftGoesAtTheNextOpen) {
  ScratchFolder dir;
  WriteFile(dir / "shop.mdb", ReadFile(testing::AccessFixture("delTestV2000.mdb")));
  ASSERT_EQ(RunCli(dir, {"--source-table", "Table", "shop.mdb", "before.csv"}).status, 0);
  const std::vector<std::string> old_rows = Lines(ReadFile(dir / "before.csv"));
  constexpr int kRows = 200000;
  std::string csv = "a,b\r\n";
  for (int i = 0; i < kRows; ++i)
    csv.append(1, 'r')
        .append(std::to_string(i))
        .append(1, ',')
        .append(std::to_string(i))
        .append("\r\n");
  WriteFile(dir / "big.csv", csv);

  const std::string journal = dir / "shop.mdb-journal";
  std::vector<std::string> args = {TRUNDLE_CLI,      "-q",           dir / "big.csv",
                                   dir / "shop.mdb", "--dest-table", "Table"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, TRUNDLE_CLI, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The journal appears with the first batch's commit and stays until the run closes
  // the database: the kill comes a little after it, some batches later, before the last.
  for (int i = 0; i < 100000 && !std::filesystem::exists(journal); ++i) usleep(200);
  usleep(20 * 1000);
  kill(pid, SIGKILL);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(raw)) << "the run ended before it was killed";
  ASSERT_TRUE(std::filesystem::exists(journal));

  const CliRun check = RunCli(dir, {"--check-access", "shop.mdb"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_FALSE(std::filesystem::exists(journal));
  ASSERT_EQ(RunCli(dir, {"--source-table", "Table", "shop.mdb", "after.csv"}).status, 0);
  const std::vector<std::string> rows = Lines(ReadFile(dir / "after.csv"));
  ASSERT_GE(rows.size(), old_rows.size());
  EXPECT_TRUE(std::equal(old_rows.begin(), old_rows.end(), rows.begin()));
  const size_t added = rows.size() - old_rows.size();
  EXPECT_EQ(added % 1000, 0u) << added << " rows";
  EXPECT_LT(added, size_t(kRows));
  for (size_t i = 0; i < added; ++i)
    if (rows[old_rows.size() + i] !=
        "\"r" + std::to_string(i) + "\",\"" + std::to_string(i) + "\"\r") {
      ADD_FAILURE() << "row " << i << ": " << rows[old_rows.size() + i];
      break;
    }
  // mdb-tools reads the same number of rows.
  const std::string path = testing::ShellWord(dir / "shop.mdb");
  EXPECT_EQ(testing::CommandOutput("mdb-export " + path + " Table | wc -l"),
            std::to_string(rows.size()) + "\n");
}

}  // namespace
}  // namespace trundle

namespace trundle {
namespace {

// A csv source of `count` records "i,name i", where the records listed get `bad` as
// their name instead.
std::string NumberedCsv(int count, const std::set<int>& bad_records, const std::string& bad) {
  std::string csv = "id,name\r\n";
  for (int i = 1; i <= count; ++i)
    csv +=
        std::to_string(i) + "," + (bad_records.count(i) ? bad : "n" + std::to_string(i)) + "\r\n";
  return csv;
}

int64_t SqliteCount(const ScratchFolder& dir, const std::string& file) {
  const CliRun run = RunCli(dir, {"--source-table", "t", file, "-"});
  return std::count(run.out.begin(), run.out.end(), '\n') - 1;
}

// --on-error skip into SQLite: the records the table refuses go to the reject file, the
// good ones of their batches all arrive; the mended file loads again; a clean run leaves
// no file; more rejects than --max-rejects stop the run with the committed batches kept.
TEST(CliRejectTest, RefusedRecordsIntoSqliteAreSetAsideAndLoadAgain) {
  ScratchFolder dir;
  // The table is made by SQLite itself, with its constraints.
  ASSERT_EQ(std::system(("sqlite3 " + ShellQuote(dir / "db.sqlite") +
                         " 'create table t(id integer primary key, name text not null)'")
                            .c_str()),
            0);
  WriteFile(dir / "in.csv", NumberedCsv(2500, {7, 1500, 1501}, ""));
  const CliRun run =
      RunCli(dir, {"--on-error", "skip", "--verify", "in.csv", "db.sqlite", "--dest-table", "t"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.out.find("2497 records moved\n"), std::string::npos) << run.out;
  // What was set aside is not looked for in the table; the rest is all there.
  EXPECT_NE(run.out.find("Verified: 2497 records, 2 fields match"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n3 records were set aside in t.rejects.csv\n"), std::string::npos);
  EXPECT_EQ(SqliteCount(dir, "db.sqlite"), 2497);
  const std::string reason = "field name (value Null): NOT NULL constraint failed: t.name";
  EXPECT_EQ(ReadFile(dir / "t.rejects.csv"), "Record,ID,NAME,Reason\r\n7,7,," + reason +
                                                 "\r\n1500,1500,," + reason + "\r\n1501,1501,," +
                                                 reason + "\r\n");
  // Mended, the file goes in with the same command; Record and Reason find no field.
  std::string mended = ReadFile(dir / "t.rejects.csv");
  for (size_t at; (at = mended.find(",," + reason)) != std::string::npos;)
    mended.replace(at, reason.size() + 2, ",mended,");
  WriteFile(dir / "mended.csv", mended);
  std::filesystem::remove(dir / "t.rejects.csv");
  const CliRun again =
      RunCli(dir, {"--on-error", "skip", "mended.csv", "db.sqlite", "--dest-table", "t"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("Field RECORD: 3 values were not written"), std::string::npos);
  EXPECT_EQ(SqliteCount(dir, "db.sqlite"), 2500);
  EXPECT_FALSE(std::filesystem::exists(dir / "t.rejects.csv"));
  // The same file loaded over itself would lose what it holds.
  WriteFile(dir / "t.rejects.csv", mended);
  EXPECT_EQ(
      RunCli(dir, {"--on-error", "skip", "t.rejects.csv", "db.sqlite", "--dest-table", "t"}).status,
      2);

  // Every record of the second run is a duplicate key: the limit ends it.
  const CliRun limited = RunCli(dir, {"--on-error", "skip", "--max-rejects", "2", "--reject-file",
                                      "dups.csv", "in.csv", "db.sqlite", "--dest-table", "t"});
  EXPECT_EQ(limited.status, 3);
  EXPECT_NE(limited.out.find("Stopped: more than 2 records were set aside; 0 records moved"),
            std::string::npos)
      << limited.out;
  EXPECT_NE(limited.out.find("3 records were set aside in dups.csv"), std::string::npos);
  EXPECT_EQ(SqliteCount(dir, "db.sqlite"), 2500);
  EXPECT_EQ(RunCli(dir, {"--max-rejects", "2", "in.csv", "x.csv"}).status, 2);
}

// Into dBase a value too long for its field is set aside whole rather than cut; the
// default run (stop) still cuts it and says so.
TEST(CliRejectTest, AValueTooLongForADBaseFieldIsSetAside) {
  ScratchFolder dir;
  WriteFile(dir / "first.csv", "id,name\r\n1,Ann\r\n");
  ASSERT_EQ(RunCli(dir, {"first.csv", "t.dbf"}).status, 0);
  WriteFile(dir / "in.csv", "id,name\r\n2,Bob\r\n3,Annabel\r\n4,Cy\r\n");
  const CliRun run = RunCli(dir, {"--on-error", "skip", "--verify", "in.csv", "t.dbf"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  EXPECT_NE(run.out.find("Verified: 2 records, 2 fields match"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir / "t.dbf.rejects.csv"),
            "Record,ID,NAME,Reason\r\n2,3,Annabel,\"field NAME: the value 'Annabel' takes 7 "
            "bytes, and the field holds 3\"\r\n");
  const CliRun back = RunCli(dir, {"t.dbf", "-"});
  EXPECT_EQ(back.out, "\"ID\",\"NAME\"\r\n\"1\",\"Ann\"\r\n\"2\",\"Bob\"\r\n\"4\",\"Cy\"\r\n");
}

// Into a keyed Access table: a duplicate key in the second batch is set aside, the
// batch it undid is replayed, and every other record arrives.
TEST(CliRejectTest, ADuplicateKeyIntoAccessIsSetAsideAndItsBatchReplayed) {
  ScratchFolder dir;
  WriteFile(dir / "shop.mdb", ReadFile(testing::AccessFixture("indexTestV2000.mdb")));
  std::string csv = "id,data\r\n";
  for (int i = 1; i <= 1500; ++i) csv += std::to_string(i == 1200 ? 101 : 100 + i) + ",x\r\n";
  WriteFile(dir / "in.csv", csv);
  const CliRun before = RunCli(dir, {"shop.mdb", "--source-table", "Table2", "-"});
  const CliRun run =
      RunCli(dir, {"--on-error", "skip", "--verify", "in.csv", "shop.mdb", "--dest-table", "Table2"});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  // An append to a table that held records: those are subtracted out, the replayed batch
  // counted once.
  EXPECT_NE(run.out.find("Verified: 1499 records, 2 fields match"), std::string::npos) << run.out;
  const std::string rejects = ReadFile(dir / "Table2.rejects.csv");
  EXPECT_EQ(
      rejects.rfind(
          "Record,ID,DATA,Reason\r\n1200,101,x,\"index PrimaryKey already holds the key id = 101",
          0),
      0u)
      << rejects;
  EXPECT_EQ(std::count(rejects.begin(), rejects.end(), '\n'), 2);
  const CliRun after = RunCli(dir, {"shop.mdb", "--source-table", "Table2", "-"});
  EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n') -
                std::count(before.out.begin(), before.out.end(), '\n'),
            1499);
  EXPECT_NE(after.out.find("\"1600\""), std::string::npos);
  EXPECT_NE(after.out.find("\"1299\""), std::string::npos);
}

}  // namespace
}  // namespace trundle

namespace trundle {
namespace {

// A command line saved with --save-job and run with --job moves what the command line
// itself moves, the options included.
TEST(CliJobFileTest, ASavedCommandLineMovesTheSameRecords) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "ID,NAME\n1,Ren\xE9\n2,\"A, B\"\n3,Zo\xEB\n");
  const std::vector<std::string> options = {"--source-encoding", "latin1", "--dest-kind",
                                            "text", "--if-exists", "replace"};
  std::vector<std::string> plain = options, saved = options;
  plain.insert(plain.end(), {"in.csv", "plain.txt"});
  saved.insert(saved.end(), {"--save-job", "job.json", "in.csv", "job.txt"});
  ASSERT_EQ(RunCli(dir, plain).status, 0);
  const CliRun save = RunCli(dir, saved);
  ASSERT_EQ(save.status, 0) << save.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "job.txt"));  // saved, not run
  WriteFile(dir / "job.txt", "what replace makes anew\n");
  const CliRun run = RunCli(dir, {"--job", "job.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("3 records moved"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir / "job.txt"), ReadFile(dir / "plain.txt"));
}

TEST(CliJobFileTest, PasswordsStayInTheirVariables) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "ID\n1\n");
  const CliRun save = RunCli(dir,
                             {"--save-job", "pg.json", "in.csv", "postgresql://clerk@127.0.0.1/shop",
                              "--dest-table", "t", "--dest-password-env", "SHOP_PW"},
                             "SHOP_PW=never-in-the-file");
  ASSERT_EQ(save.status, 0) << save.err;
  const std::string saved = ReadFile(dir / "pg.json");
  EXPECT_NE(saved.find("\"password_env\": \"SHOP_PW\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("never-in-the-file"), std::string::npos);
  // Run without the variable, the job stops before anything is opened.
  const CliRun run = RunCli(dir, {"--job", "pg.json"}, "-u SHOP_PW");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("pg.json: the environment variable SHOP_PW is not set"),
            std::string::npos)
      << run.err;
}

TEST(CliJobFileTest, WhatCannotGoWithAJobIsAUsageError) {
  ScratchFolder dir;
  WriteFile(dir / "in.csv", "ID\n1\n");
  ASSERT_EQ(RunCli(dir, {"--save-job", "j.json", "in.csv", "out.csv"}).status, 0);
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--job", "j.json", "--on-error", "skip"},
            "only --quiet, --report and --verify go with it, not --on-error"},
           {{"--job", "j.json", "in.csv"}, "only --quiet, --report and --verify go with it, not in.csv"},
           {{"--verify", "--save-job", "k.json", "in.csv", "out.csv"},
            "--save-job saves the transfer without running it"},
           {{"--job", "missing.json"}, "Cannot read the job file missing.json"},
           {{"--job", "in.csv"}, "in.csv, line 1: a value was expected"}}) {
    SCOPED_TRACE(args.back());
    const CliRun run = RunCli(dir, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "k.json"));
  // A kind that cannot be a source is refused as the command line refuses it.
  WriteFile(dir / "html.json",
            R"({"trundle_job": 1, "source": {"kind": "html", "file": "a.html"},
                "destination": {"kind": "csv", "file": "b.csv"}})");
  const CliRun html = RunCli(dir, {"--job", "html.json"});
  EXPECT_EQ(html.status, 2);
  EXPECT_NE(html.err.find("html.json: a html end cannot be a source"), std::string::npos)
      << html.err;
}

}  // namespace
}  // namespace trundle
