"""Generates the same data and statements for kova-sql, sqlite3 and sqlcipher.

The registration table Namen of the bundled 2026/2027 template holds N generated athletes; the
template's small tables (classes, disciplines, allowed pairs, settings, the competition and the
school row) come from the template's own SQL source. Every statement is written once in the
application's form (text literals in double quotes) and converted per engine where the
dialects differ: SQLite gets single-quoted literals and BEGIN for START TRANSACTION.

A workload is a base database (the template alone, or the template with N athletes) and a
timed script run by one shell process on a fresh copy of that base.
"""

import random
import re
from dataclasses import dataclass
from pathlib import Path

TEMPLATE_SOURCE = Path(__file__).resolve().parents[2] / "templates" / "Kreisfinale_2026-2027.wbs.sql"

SURNAMES = ["Maier", "Albers", "Zeller", "Fischer", "Becker", "Wagner", "Hoffmann", "Schulz", "Koch", "Richter",
            "Klein", "Wolf", "Neumann", "Schwarz", "Braun", "Hofmann", "Hartmann", "Lange", "Krause", "Werner",
            "Lehmann", "Walter", "Peters", "Kaiser", "Fuchs", "Scholz", "Vogel", "Keller", "Jung", "Roth"]
FIRST_NAMES = ["Eva", "Tom", "Anna", "Ben", "Lena", "Paul", "Mia", "Jonas", "Lea", "Finn", "Emma", "Noah",
               "Hanna", "Elias", "Sofia", "Luis", "Marie", "Felix", "Clara", "Max", "Ida", "Leon", "Greta",
               "Emil", "Jana", "Moritz", "Lotta", "Henri", "Nele", "Oskar"]
CLASSES = {  # code -> (individual disciplines, relay), as the template allows them
    "W41": (["S50", "L800", "WEIT", "HOCH", "BAL"], "R50"),
    "M41": (["S50", "L800", "WEIT", "HOCH", "BAL"], "R50"),
    "W31": (["S75", "L800", "WEIT", "HOCH", "BAL", "KUG"], "R75"),
    "M31": (["S75", "L800", "WEIT", "HOCH", "BAL", "KUG"], "R75"),
    "W21": (["S100", "L800", "WEIT", "HOCH", "KUG", "SPE"], "R100"),
    "M21": (["S100", "L800", "WEIT", "HOCH", "KUG", "SPE"], "R100"),
    "W11": (["S100", "L800", "WEIT", "HOCH", "KUG", "SPE"], "R100"),
    "M11": (["S100", "L800", "WEIT", "HOCH", "KUG", "SPE"], "R100"),
}
CLASS_NAMES = {"W41": "WK IV/1 weiblich", "M41": "WK IV/1 männlich", "W31": "WK III/1 weiblich",
               "M31": "WK III/1 männlich", "W21": "WK II weiblich", "M21": "WK II männlich",
               "W11": "WK I weiblich", "M11": "WK I männlich"}
DISCIPLINE_NAMES = {"S50": "50 m", "S75": "75 m", "S100": "100 m", "L800": "800 m", "WEIT": "Weitsprung",
                    "HOCH": "Hochsprung", "BAL": "Ballwurf", "KUG": "Kugelstoß", "SPE": "Speerwurf",
                    "R50": "4 x 50 m Staffel", "R75": "4 x 75 m Staffel", "R100": "4 x 100 m Staffel"}
COMPETITION_YEAR = 2027
VALIDATION_RUNS = 200

ENGINES = ("kova", "sqlite3", "sqlcipher")


@dataclass
class Athlete:
    id: str
    name: str
    first: str
    year: int
    cls: str
    disc: list
    relay: str
    school: str


def athletes(n, seed=20261213):
    """N athletes with distinct identifiers of nine characters ("N" and eight hex digits), as the
    application makes them. Every 50th belongs to another school and is not listed by the join."""
    rng = random.Random(seed)
    codes = list(CLASSES)
    result = []
    for i in range(n):
        cls = rng.choice(codes)
        singles, relay = CLASSES[cls]
        disc = rng.sample(singles, 3)
        result.append(Athlete(id="N%08X" % (0x11678800 + i * 7919), name=rng.choice(SURNAMES),
                              first=rng.choice(FIRST_NAMES), year=rng.randint(2008, 2017), cls=cls, disc=disc,
                              relay=relay, school="V00000002" if i % 50 == 49 else "V00000001"))
    return result


def insert(a):
    return ('INSERT INTO Namen (ID, Name, Vorname, Jahrgang, AK, Disziplin1, Disziplin2, Disziplin3, Staffel, '
            f'VereinID) VALUES("{a.id}", "{a.name}", "{a.first}", {a.year}, "{a.cls}", "{a.disc[0]}", '
            f'"{a.disc[1]}", "{a.disc[2]}", "{a.relay}", "{a.school}");')


def update(a, rng):
    d = rng.sample(CLASSES[a.cls][0], 3)
    return (f'UPDATE Namen SET Name="{a.name}",Vorname="{rng.choice(FIRST_NAMES)}",Jahrgang={a.year},AK="{a.cls}",'
            f'Disziplin1="{d[0]}",Disziplin2="{d[1]}",Disziplin3="{d[2]}",Staffel="{a.relay}",'
            f'VereinID="{a.school}" WHERE ID="{a.id}";')


def validation_run(a):
    """The entry form's fifteen SELECTs for one athlete: class lookup, competition year and range
    test for the class; class lookup, discipline lookup and pair test for each of four disciplines."""
    age = COMPETITION_YEAR - a.year
    klasse = CLASS_NAMES[a.cls]
    statements = [f'SELECT * FROM Klassen WHERE Klasse="{klasse}";',
                  "SELECT WkJahr FROM Wettkampf;",
                  f'SELECT * FROM Klassen WHERE (Kuerzel="{a.cls}" AND AlterVon<={age} AND AlterBis>={age});']
    for code in a.disc + [a.relay]:
        statements += [f'SELECT * FROM Klassen WHERE Klasse="{klasse}";',
                       f'SELECT * FROM Disziplinen WHERE Disziplin="{DISCIPLINE_NAMES[code]}";',
                       f'SELECT * FROM KlasseDiszplin WHERE (KlKuerzel="{a.cls}" AND DzKuerzel="{code}");']
    return statements


LIST_STATEMENT = ("SELECT Name, Vorname, AK, Jahrgang, Disziplin1, Disziplin2, Disziplin3, Staffel, v.Schule, n.ID  "
                  "FROM Namen n, Verein v WHERE v.ID = n.VereinId ORDER BY Name, Vorname;")


@dataclass
class Workload:
    key: str
    title: str
    base: str        # "template" or "filled"
    script: list     # statements in the application's form


def workloads(n):
    people = athletes(n)
    rng = random.Random(7)
    probes = [rng.choice(people) for _ in range(max(1, n // 10))]
    lookups = [f'SELECT * FROM Namen WHERE ID="{a.id}";' for a in probes]
    validation = []
    for i in range(VALIDATION_RUNS):
        validation += validation_run(people[i % len(people)])
    return [
        Workload("a", f"{n} inserts, one transaction", "template",
                 ["START TRANSACTION;"] + [insert(a) for a in people] + ["COMMIT;"]),
        Workload("b", f"{n} inserts, each committed", "template", [insert(a) for a in people]),
        Workload("c1", f"{len(probes)} lookups by ID, no index", "filled", lookups),
        Workload("c2", f"index on ID, {len(probes)} lookups", "filled",
                 ["CREATE INDEX NamenID ON Namen (ID);"] + lookups),
        Workload("d", "list window join, ORDER BY Name, Vorname", "filled", [LIST_STATEMENT]),
        Workload("e", "COUNT(*) GROUP BY AK", "filled", ["SELECT AK, COUNT(*) FROM Namen GROUP BY AK;"]),
        Workload("f", f"{len(probes)} updates by ID", "filled", [update(a, rng) for a in probes]),
        Workload("g", f"{VALIDATION_RUNS} validation runs of 15 SELECTs", "filled", validation),
        Workload("s", "start, open, one SELECT", "filled", ["SELECT WkJahr FROM Wettkampf;"]),
    ]


def template_statements():
    return [TEMPLATE_SOURCE.read_text(encoding="utf-8")]


def filled_statements(n):
    return template_statements() + ["START TRANSACTION;"] + [insert(a) for a in athletes(n)] + ["COMMIT;"]


_DOUBLE_QUOTED = re.compile(r'"((?:[^"]|"")*)"')
_COMMENT = re.compile(r"--[^\n]*")


def for_engine(engine, statements):
    """The statements as one script text for `engine`."""
    text = "\n".join(statements) + "\n"
    if engine == "kova":
        return text
    text = _COMMENT.sub("", text)
    # The application's literals are in double quotes; SQLite reads those as names first.
    text = _DOUBLE_QUOTED.sub(lambda m: "'" + m.group(1).replace('""', '"').replace("'", "''") + "'", text)
    return text.replace("START TRANSACTION;", "BEGIN;")
