#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes bench/many_spheres.json: about 480 small spheres scattered on the ground around
three large ones (glass, diffuse, metal). The seed is fixed, so the output is the same on
every run; the generated file is committed beside this script."""
import json
import random
import sys

SEED = 20261214


def vec(x, y, z):
    return {"X": round(x, 6), "Y": round(y, 6), "Z": round(z, 6)}


def main(path):
    rng = random.Random(SEED)
    large = [
        ((0.0, 1.0, 0.0), {"MaterialType": 2, "RefractiveIndex": 1.5}),
        ((-4.0, 1.0, 0.0), {"MaterialType": 0, "Color": vec(0.4, 0.2, 0.1)}),
        ((4.0, 1.0, 0.0), {"MaterialType": 1, "Color": vec(0.7, 0.6, 0.5), "Fuzz": 0.0}),
    ]
    spheres = []
    for a in range(-11, 11):
        for b in range(-11, 11):
            radius = 0.2
            x = a + 0.9 * rng.random()
            z = b + 0.9 * rng.random()
            # Keep the small spheres out of the large ones.
            if any((x - cx) ** 2 + (z - cz) ** 2 < 1.2 ** 2 for (cx, _, cz), _ in large):
                continue
            choice = rng.random()
            if choice < 0.75:
                material = {"MaterialType": 0,
                            "Color": vec(rng.random() * rng.random(), rng.random() * rng.random(),
                                         rng.random() * rng.random())}
            elif choice < 0.92:
                material = {"MaterialType": 1,
                            "Color": vec(0.5 + 0.5 * rng.random(), 0.5 + 0.5 * rng.random(),
                                         0.5 + 0.5 * rng.random()),
                            "Fuzz": round(0.5 * rng.random(), 6)}
            else:
                material = {"MaterialType": 2, "RefractiveIndex": 1.5}
            spheres.append({"Center": vec(x, radius, z), "Radius": radius, "Material": material})
    for (cx, cy, cz), material in large:
        spheres.append({"Center": vec(cx, cy, cz), "Radius": 1.0, "Material": material})
    with open(path, "w") as out:
        json.dump({"Spheres": spheres}, out, indent=1)
        out.write("\n")
    print(f"{len(spheres)} spheres written to {path}", file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench/many_spheres.json")
