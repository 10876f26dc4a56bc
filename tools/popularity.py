"""Popularity scores for the curated and the advanced catalogue.

A handful of scores are known from an online target-popularity listing (KNOWN_CURATED,
KNOWN_ADVANCED). No such listing can be reached when the tables are generated, so every
other score is an estimate, derived deterministically from each object's brightness, size,
type, name and declination (imagers favour bright, large, named, northern objects):

Curated rows:
    log10(score) = 2.0 + TYPE_WEIGHT[type] + 0.12 (10 - mag) + 0.25 log10(major axis')
                   + 0.45 [has a common name] + 0.25 [Messier object]
                   - 0.02 max(0, -10 - dec)
    rounded and kept strictly between the lowest known score (107, NGC 2451) and the tenth
    highest (91260, M43), so that the known top ten and bottom stay where they are; equal
    estimates are made distinct by stepping the later one down by one.

Advanced catalogue (OpenNGC entries):
    interest = ADV_TYPE_WEIGHT[type] + 0.25 (15 - mag) + 0.6 log10(major axis')
               + 1.0 [has a common name] - 0.3 [component with a letter suffix]
               - 0.02 max(0, -10 - dec)
    (mag 14.5 and axis 0.5' where OpenNGC has none). The 7408 keys are the most interesting
    entries: 182 components with a letter suffix, IC 1259 NED01, and the best NGC and IC
    entries up to 5760 NGC and 1648 IC keys in all, skipping the NGC/IC designation of every
    curated object (except NGC 2237 and NGC 7317). Scores then follow the rank in interest
    along a log-log curve through (7, 40000), (105, 1000), (106, 990), (456, 100), (457, 99),
    (3705, 3), (5337, 2) and (5338, 1): 105 keys reach 1000, 456 reach 100, the median is 3
    and 2071 keys score 1. Known scores take the curve value nearest to them.
"""

import math
import re

import openngc

KNOWN_CURATED = {
    "m42": 165530, "m31": 161360, "m81": 121980, "ngc7000": 119690, "m101": 114810,
    "m45": 114250, "m33": 111460, "m51": 109750, "ic1396": 107420, "m43": 91260,
    "m13": 72460, "m1": 54720, "lmc": 7940, "m2": 1476, "m73": 270, "ngc7006": 195,
    "ngc2451": 107,
}
UNSCORED_CURATED = {"ngc2244", "abell21", "jones1", "smc"}

KNOWN_ADVANCED = {
    "ngc2239": 81320, "ngc1977": 73560, "ic410": 54660, "ic443": 53350, "ngc1432": 44530,
    "ngc1435": 43600, "ngc896": 13030, "ic10": 380, "ngc1023a": 5, "ic1259ned01": 1,
}
# Curated ids that the advanced table also scores, each for its own catalogue's row.
SHARED_KEYS = {"ngc2237", "ngc7317"}

ADV_NGC, ADV_IC, ADV_LETTER_SUFFIX = 5760, 1648, 182

TYPE_WEIGHT = {
    "nebula": 0.9, "supernova_remnant": 0.8, "galaxy": 0.7, "planetary": 0.5,
    "star_cloud": 0.3, "open_cluster": 0.2, "globular": 0.2, "asterism": 0.0,
}

ADV_TYPE_WEIGHT = {
    "HII": 1.2, "EmN": 1.2, "Neb": 1.2, "Cl+N": 1.2, "SNR": 1.2, "RfN": 1.0, "DrkN": 0.9,
    "PN": 0.8, "GCl": 0.5, "OCl": 0.4, "*Ass": 0.3, "G": 0.0, "GPair": 0.1, "GTrpl": 0.1,
    "GGroup": 0.1,
}

CURVE = [(7, 40000), (105, 1000), (106, 990), (456, 100), (457, 99), (3705, 3), (5337, 2),
         (5338, 1)]


def major_axis_of_size(size):
    return float(size.split("x")[0])


def curated_estimate(row):
    (oid, name, messier, _cat, _other, otype, _ra, dec, mag, size) = row[:10]
    log_score = (2.0 + TYPE_WEIGHT[otype] + 0.12 * (10 - mag)
                 + 0.25 * math.log10(major_axis_of_size(size))
                 + (0.45 if name else 0) + (0.25 if messier else 0)
                 - 0.02 * max(0.0, -10 - dec))
    return round(10 ** log_score)


def curated_scores(rows):
    """[(id, score)] in descending order of score, without the unscored rows."""
    low, high = KNOWN_CURATED["ngc2451"], KNOWN_CURATED["m43"]
    estimates = sorted(((curated_estimate(r), r[0]) for r in rows
                        if r[0] not in KNOWN_CURATED and r[0] not in UNSCORED_CURATED),
                       key=lambda e: (-e[0], e[1]))
    taken = set(KNOWN_CURATED.values())
    scores = dict(KNOWN_CURATED)
    previous = high
    for value, oid in estimates:
        value = max(low + 1, min(value, previous - 1))
        while value in taken:
            value -= 1
        if value <= low:
            raise ValueError(f"no room for a score of {oid}")
        scores[oid] = value
        taken.add(value)
        previous = value
    return sorted(scores.items(), key=lambda kv: (-kv[1], kv[0]))


def curated_designation_keys(rows):
    """Advanced keys of the curated objects' NGC/IC designations ("NGC 650/651" -> ngc650)."""
    keys = set()
    for row in rows:
        texts = [re.split(r"[/-]", row[3])[0]] + [t.strip() for t in row[4].split(",")]
        for text in texts:
            m = re.fullmatch(r"(NGC|IC) (\d+)([A-Za-z]?)", text.strip())
            if m:
                keys.add(f"{m.group(1).lower()}{m.group(2)}{m.group(3).lower()}")
    return keys - SHARED_KEYS


def advanced_interest(row):
    mag = openngc.visual_magnitude(row)
    axis = openngc.major_axis(row)
    _cat, _num, suffix = openngc.split_name(row["Name"])
    dec = openngc.degrees(row["Dec"])
    return (ADV_TYPE_WEIGHT[row["Type"]] + 0.25 * (15 - (14.5 if mag is None else mag))
            + 0.6 * openngc.log10_or(axis, math.log10(0.5))
            + (1.0 if openngc.common_names(row) else 0)
            - (0.3 if re.fullmatch(r"[A-E]", suffix) else 0)
            - 0.02 * max(0.0, -10 - dec))


def _pick(candidates, count, forced):
    """The forced ids first, then the most interesting others, count ids in all."""
    chosen = [c for c in candidates if c[1] in forced]
    rest = [c for c in candidates if c[1] not in forced]
    chosen += rest[:count - len(chosen)]
    if len(chosen) != count:
        raise ValueError(f"only {len(chosen)} candidates for {count} keys")
    return chosen


def select_advanced(objects, curated_rows):
    """[(interest, id)] of the scored advanced entries, most interesting first."""
    excluded = curated_designation_keys(curated_rows)
    ranked = []
    for row in objects:
        oid = openngc.object_id(row["Name"])
        if oid in excluded or row["M"]:
            continue
        ranked.append((advanced_interest(row), oid))
    ranked.sort(key=lambda c: (-c[0], c[1]))

    def kind(oid):
        m = re.fullmatch(r"(ngc|ic)\d+(.*)", oid)
        suffix = m.group(2)
        return m.group(1), ("" if not suffix else "letter" if re.fullmatch("[a-e]", suffix)
                            else "other")

    forced = set(KNOWN_ADVANCED) | SHARED_KEYS
    letters = _pick([c for c in ranked if kind(c[1])[1] == "letter"], ADV_LETTER_SUFFIX, forced)
    ned = [c for c in ranked if c[1] == "ic1259ned01"]
    taken = letters + ned
    ngc_left = ADV_NGC - sum(1 for c in taken if c[1].startswith("ngc"))
    ic_left = ADV_IC - sum(1 for c in taken if c[1].startswith("ic"))
    plain = [c for c in ranked if kind(c[1])[1] == ""]
    chosen = (taken + _pick([c for c in plain if c[1].startswith("ngc")], ngc_left, forced)
              + _pick([c for c in plain if c[1].startswith("ic")], ic_left, forced))
    chosen.sort(key=lambda c: (-c[0], c[1]))
    return chosen


def curve(count):
    """Score of each rank 1..count, descending; ranks 1-6 hold the six known top scores."""
    top = sorted((v for v in KNOWN_ADVANCED.values() if v >= 40000), reverse=True)
    values = list(top)
    for rank in range(len(top) + 1, count + 1):
        for (r1, s1), (r2, s2) in zip(CURVE, CURVE[1:]):
            if r1 <= rank <= r2:
                t = (math.log(rank) - math.log(r1)) / (math.log(r2) - math.log(r1))
                values.append(round(math.exp(math.log(s1) + t * (math.log(s2) - math.log(s1)))))
                break
        else:
            values.append(1)
    return values


def advanced_scores(objects, curated_rows):
    """{id: score} for the 7408 advanced keys."""
    chosen = select_advanced(objects, curated_rows)
    values = curve(len(chosen))
    top = [oid for oid, v in sorted(KNOWN_ADVANCED.items(), key=lambda kv: -kv[1]) if v >= 40000]
    scores = {oid: values[i] for i, oid in enumerate(top)}
    pool = values[len(top):]
    # Each other known score takes the curve value nearest to it out of the pool.
    for oid, value in KNOWN_ADVANCED.items():
        if oid in scores:
            continue
        nearest = min(range(len(pool)), key=lambda i: (abs(pool[i] - value), i))
        del pool[nearest]
        scores[oid] = value
    others = [oid for _, oid in chosen if oid not in scores]
    for oid, value in zip(others, pool):
        scores[oid] = value
    if len(scores) != len(chosen):
        raise ValueError("score pool and keys differ in size")
    return scores
