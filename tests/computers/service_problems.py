#!/usr/bin/env python3
"""The real tools where the online service has a problem: cut off at every message, silent, the wrong password, another
database, an emptied or restored service. Syncing on this computer goes on, and one line in the system log says what is wrong.

usage: service_problems.py PROGRAMS LOG_LIBRARY SERVICE [TEST...]

PROGRAMS is the directory of corvanetool and loomerctl.
"""

import os
import socket
import subprocess

from computers import EVERYWHERE, GivingAndTaking, HubTest, main
from homes import FIRST, child, leaf

PUT_BACK = "The online service was put back to an earlier state"
MOMENTS = ("before", "after")
SWITCHES = ("--register", "--unregister", "--isregistered")


def password_of(url):
    return url.split("@")[0].split(":")[2]


class CutOff(GivingAndTaking):
    def setUp(self):
        super().setUp()
        self.start_with(self.service.ask("relay", self.url))

    def tearDown(self):
        self.service.ask("cut", 0, "before")

    def points(self):
        """Every message, cut off before it reaches the server or after the server has answered; one of the two in turn,
        unless both are asked for."""
        message = 0
        while True:
            message += 1
            for moment in MOMENTS if EVERYWHERE else (MOMENTS[message % 2],):
                yield message, moment

    def test_at_every_message(self):
        for message, moment in self.points():
            self.make_edits()
            self.service.ask("cut", message, moment)
            status, output = self.first.sync(FIRST)
            lines = self.first.lines()
            self.assertEqual(status, 0, output)
            was_cut = int(self.service.ask("messages")) >= message
            self.service.ask("cut", 0, "before")
            if not was_cut:
                self.assertEqual(lines, [])
                break
            # Once the server has answered the last one, the connection is not needed any more.
            self.assertLessEqual(len(lines), 1, lines)
            self.assertTrue(lines or moment == "after", f"at message {message}")
            self.require_agreement()
        self.assertGreater(message, 10, "a session that takes and gives has many messages")
        self.settle()
        self.require_quiet()

    def test_a_service_that_falls_silent(self):
        self.make_edits()
        self.service.ask("fall silent", 3)
        self.sync_alone(self.first)
        self.service.ask("cut", 0, "before")
        self.require_agreement()


class Unusable(HubTest):
    def alone_with(self, url):
        """What a computer with that account says; its own session goes on, and no password shows."""
        computer = self.computer([leaf("Mine")], url, switched_on=False)
        line = self.sync_alone(computer)
        self.assertNotIn(password_of(url), line)
        self.assertIn("Mine", computer.control("tree")[1])
        return line

    def in_database(self, database):
        return self.url.rsplit("/", 1)[0] + "/" + database

    def test_a_wrong_password(self):
        computer = self.computer([leaf("Mine")])
        password = password_of(self.url)
        self.service.ask("password", self.name, "hub")
        line = self.sync_alone(computer)
        self.assertIn("password", line)
        self.assertNotIn(password, line)
        self.assertEqual(computer.run("--canregister"), 0, "it was reached once")
        for switch in SWITCHES:
            self.assertEqual(computer.run(switch), 1, switch)
            lines = computer.lines()
            self.assertEqual(len(lines), 1, lines)
            self.assertIn("password", lines[0])
            self.assertNotIn(password, lines[0])

    def test_no_such_database(self):
        self.assertIn("nowhere", self.alone_with(self.in_database("nowhere")))

    def test_a_database_without_the_service(self):
        self.service.ask("database", "bare")
        self.assertIn("docs/hub.md", self.alone_with(self.in_database("bare")))

    def test_a_newer_service(self):
        self.service.ask("database", "newer")
        self.service.ask("set up", "newer")
        url = self.account("newer")
        computer = self.computer([leaf("Mine")], url)
        self.service.ask("sql", "newer", "UPDATE corvane_hub.version SET number = 99, oldest_client = 99")
        line = self.sync_alone(computer)
        self.assertIn("version 99", line)
        self.assertIn("Install a newer version of this program", line)

    def test_nobody_there(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))  # nobody else listens there, and this does not either
            url = f"postgresql://ada:secret@127.0.0.1:{taken.getsockname()[1]}/hub"
            self.alone_with(url)
            computer = self.computers[0]
            self.assertEqual(computer.run("--canregister"), 1, "never reached")
            for switch in SWITCHES:
                self.assertEqual(computer.run(switch), 1, switch)

    def test_a_server_that_never_answers(self):
        with socket.create_server(("127.0.0.1", 0)) as silent:
            url = f"postgresql://ada:secret@127.0.0.1:{silent.getsockname()[1]}/hub"
            self.alone_with(url)


class PutBack(HubTest):
    """In a database of its own, which goes back to a backup."""

    def setUp(self):
        super().setUp()
        self.database = f"of_{self.name}"
        self.service.ask("database", self.database)
        self.service.ask("set up", self.database)
        self.url = self.account(self.database)
        self.first, self.second = self.computer([leaf("Common"), leaf("Other")]), self.computer()

    def run_program(self, program, *arguments):
        path = os.path.join(self.service.ask("programs"), program)
        subprocess.run([path, *arguments], check=True, stdout=subprocess.DEVNULL, timeout=120)

    def back_up(self):
        backup = os.path.join(self.directory, "backup")
        self.run_program("pg_dump", "--format=custom", "--file", backup, self.service.ask("url", self.database))
        return backup

    def put_back(self, backup):
        self.service.ask("sql", "postgres", f'DROP DATABASE "{self.database}" WITH (FORCE)')
        self.service.ask("database", self.database)
        self.run_program("pg_restore", "--exit-on-error", "--dbname", self.service.ask("url", self.database), backup)

    def meet_again(self):
        """The first computer that comes says so, once, and gives again all that the others have seen too."""
        self.first.must_sync(FIRST)
        lines = self.first.lines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(PUT_BACK), lines)
        self.second.must_sync(FIRST)
        self.assertEqual(self.second.lines(), [])
        self.settle()

    def test_an_emptied_service_is_filled_again(self):
        backup = self.back_up()
        self.settle()
        self.second.add("Later")
        self.settle()
        self.put_back(backup)
        self.first.edit(lambda children: children.insert(0, children.pop()))
        self.meet_again()
        self.require_once("Common", "Other", "Later")
        self.assertEqual(len(self.first.titles()), 3)
        self.assertGreater(self.revision(self.database), 0)

    def test_a_restored_service_takes_nothing_back(self):
        self.settle()
        backup = self.back_up()
        self.first.edit(lambda children: child({"Children": children}, "Other")["URIDictionary"].update(title="Renamed"))
        self.second.add("Later")
        self.settle()
        self.put_back(backup)
        self.second.add("Later still")
        self.meet_again()
        self.require_once("Common", "Renamed", "Later", "Later still")
        self.assertEqual(len(self.first.titles()), 4)

    def test_an_emptied_table_is_asked_about(self):
        titles = [f"Bookmark {i}" for i in range(6)]
        for title in titles:
            self.first.add(title)
        self.settle()
        before = self.first.tree(FIRST)
        self.service.ask("sql", self.database,
                         "DELETE FROM corvane_hub.records; UPDATE corvane_hub.accounts SET live_records = 0,"
                         " live_bytes = 0, tombstones = 0, revision = revision + 1, forgotten_revision = revision + 1")
        for computer in self.computers:
            line = self.sync_alone(computer)
            self.assertIn("lacks 8 of 8", line)
            self.assertIn("`loomerctl approve com.keldra.Pelto`", line)
            self.assertIn("lacks 8 of 8", computer.control("plan", "com.keldra.Pelto")[1])
        self.assertEqual(self.first.tree(FIRST), before)
        status, output = self.first.control("restore", "com.keldra.Pelto")
        self.assertEqual(status, 0, output)
        self.settle()
        self.require_once("Common", "Other", *titles)


if __name__ == "__main__":
    main()
