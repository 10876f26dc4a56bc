"""Reading the OpenNGC catalogue (NGC.csv) for the advanced catalogue and its scores.

OpenNGC is by Mattia Verga and contributors, licensed CC-BY-SA-4.0.
"""

import csv
import math
import re
from pathlib import Path

DEFAULT_DIR = Path(__file__).resolve().parents[2] / "shared" / "data" / "openngc"

# OpenNGC object type -> the program's type key. Stars, double stars, novae, duplicates,
# non-existent entries and "Other" have no key and are left out.
TYPE_KEYS = {
    "G": "galaxy", "GPair": "galaxy", "GTrpl": "galaxy", "GGroup": "galaxy",
    "OCl": "open_cluster", "*Ass": "open_cluster",
    "GCl": "globular",
    "PN": "planetary",
    "EmN": "nebula", "RfN": "nebula", "HII": "nebula", "Cl+N": "nebula", "DrkN": "nebula",
    "Neb": "nebula",
    "SNR": "supernova_remnant",
}

TYPE_PHRASES = {
    "G": "Galaxy", "GPair": "Pair of galaxies", "GTrpl": "Triplet of galaxies",
    "GGroup": "Group of galaxies", "OCl": "Open cluster", "*Ass": "Stellar association",
    "GCl": "Globular cluster", "PN": "Planetary nebula", "EmN": "Emission nebula",
    "RfN": "Reflection nebula", "HII": "HII region", "Cl+N": "Star cluster with nebulosity",
    "DrkN": "Dark nebula", "Neb": "Nebula", "SNR": "Supernova remnant",
}

CONSTELLATIONS = {
    "And": "Andromeda", "Ant": "Antlia", "Aps": "Apus", "Aqr": "Aquarius", "Aql": "Aquila",
    "Ara": "Ara", "Ari": "Aries", "Aur": "Auriga", "Boo": "Bootes", "Cae": "Caelum",
    "Cam": "Camelopardalis", "Cnc": "Cancer", "CVn": "Canes Venatici", "CMa": "Canis Major",
    "CMi": "Canis Minor", "Cap": "Capricornus", "Car": "Carina", "Cas": "Cassiopeia",
    "Cen": "Centaurus", "Cep": "Cepheus", "Cet": "Cetus", "Cha": "Chamaeleon",
    "Cir": "Circinus", "Col": "Columba", "Com": "Coma Berenices", "CrA": "Corona Australis",
    "CrB": "Corona Borealis", "Crv": "Corvus", "Crt": "Crater", "Cru": "Crux",
    "Cyg": "Cygnus", "Del": "Delphinus", "Dor": "Dorado", "Dra": "Draco", "Equ": "Equuleus",
    "Eri": "Eridanus", "For": "Fornax", "Gem": "Gemini", "Gru": "Grus", "Her": "Hercules",
    "Hor": "Horologium", "Hya": "Hydra", "Hyi": "Hydrus", "Ind": "Indus", "Lac": "Lacerta",
    "Leo": "Leo", "LMi": "Leo Minor", "Lep": "Lepus", "Lib": "Libra", "Lup": "Lupus",
    "Lyn": "Lynx", "Lyr": "Lyra", "Men": "Mensa", "Mic": "Microscopium", "Mon": "Monoceros",
    "Mus": "Musca", "Nor": "Norma", "Oct": "Octans", "Oph": "Ophiuchus", "Ori": "Orion",
    "Pav": "Pavo", "Peg": "Pegasus", "Per": "Perseus", "Phe": "Phoenix", "Pic": "Pictor",
    "Psc": "Pisces", "PsA": "Piscis Austrinus", "Pup": "Puppis", "Pyx": "Pyxis",
    "Ret": "Reticulum", "Sge": "Sagitta", "Sgr": "Sagittarius", "Sco": "Scorpius",
    "Scl": "Sculptor", "Sct": "Scutum", "Ser": "Serpens", "Sex": "Sextans", "Tau": "Taurus",
    "Tel": "Telescopium", "Tri": "Triangulum", "TrA": "Triangulum Australe",
    "Tuc": "Tucana", "UMa": "Ursa Major", "UMi": "Ursa Minor", "Vel": "Vela",
    "Vir": "Virgo", "Vol": "Volans", "Vul": "Vulpecula",
}

_NAME = re.compile(r"(NGC|IC)(\d{4})(?: ?([A-Z]+\d*))?")


def number(text):
    """A float, or None for an empty field."""
    text = text.strip()
    return float(text) if text else None


def hours(text):
    h, m, s = text.split(":")
    return int(h) + int(m) / 60 + float(s) / 3600


def degrees(text):
    sign = -1 if text.startswith("-") else 1
    d, m, s = text.lstrip("+-").split(":")
    return sign * (int(d) + int(m) / 60 + float(s) / 3600)


def split_name(name):
    """("NGC", 224, "") for "NGC0224"; ("IC", 1259, "NED01") for "IC1259 NED01"."""
    m = _NAME.fullmatch(name)
    if not m:
        raise ValueError(f"not an NGC or IC name: {name!r}")
    return m.group(1), int(m.group(2)), m.group(3) or ""


def object_id(name):
    """The advanced id: "ngc224", "ngc1023a", "ic1259ned01"."""
    cat, num, suffix = split_name(name)
    return f"{cat.lower()}{num}{suffix.lower()}"


def designation(name):
    """The catalogue designation as text: "NGC 224", "NGC 1023A", "IC 1259 NED01"."""
    cat, num, suffix = split_name(name)
    if suffix.startswith("NED"):
        return f"{cat} {num} {suffix}"
    return f"{cat} {num}{suffix}"


def constellation(code):
    # OpenNGC splits Serpens into its head (Se1) and tail (Se2).
    return "Ser" if code in ("Se1", "Se2") else code


def read_objects(folder=DEFAULT_DIR):
    """The NGC.csv entries that map onto a type key, in file order, as dicts of the columns."""
    out = []
    with open(Path(folder) / "NGC.csv", encoding="utf-8", newline="") as f:
        reader = csv.DictReader(f, delimiter=";")
        for row in reader:
            if row["Type"] in TYPE_KEYS and row["RA"] and row["Dec"]:
                out.append(row)
    return out


def visual_magnitude(row):
    """V magnitude, else B magnitude (most faint galaxies only have B), else None."""
    v = number(row["V-Mag"])
    return v if v is not None else number(row["B-Mag"])


def major_axis(row):
    return number(row["MajAx"])


def common_names(row):
    """OpenNGC's common names; a leading "the " ("the Running Man Nebula") is dropped."""
    names = [n.strip() for n in row["Common names"].split(",") if n.strip()]
    return [n[4:] if n.startswith("the ") else n for n in names]


def log10_or(x, fallback):
    return math.log10(x) if x and x > 0 else fallback
