#!/usr/bin/python3
"""Lumora's ray caster beside VTK's vtkFixedPointVolumeRayCastMapper.

Both render the same frame of the same voxels: 768 x 768 pixels, the box
turned 35 degrees about y and 20 degrees about x and zoomed until it just
fills the frame (lumora-bench --fill; the same camera is rebuilt here for
VTK), sample distance 1 voxel, trilinear sampling, the transfer function of
lumora-bench (1024-entry opacity, colour and gradient-opacity tables, given
to VTK as piecewise functions over the 12-bit samples and over the gradient
magnitude in sample units per voxel), 2 threads. Modes: accumulate lit
(shaded), accumulate unshaded, MIP and average (VTK: additive, the sum along the ray, since its fixed-point
mapper has no average mode); Lumora with adaptive steps
on and off (VTK has no such option). The two programs alternate: per volume
and round, lumora-bench runs all its configurations, then VTK renders all
of its modes. The best of the rounds is reported.

Figures per mode: processor time (user + system of all threads, which other
programs on a loaded machine disturb far less than the clock) and wall time
of the cast, Lumora's whole frame (box passes, read-backs, cast, drawing),
and the load average (uptime) beside each run. Lumora's figures are those
with progressive refinement off ("nr" columns of lumora-bench) and on.

Volumes: the bench volume of lumora-bench (256 x 256 x 170) and the
generated skull CT ("skewed head", 184 x 256 x 170, from lumora-samples).

Needs VTK 9 for Python (a benchmark-only dependency, not part of the
viewer's set-up):   apt-get install python3-vtk9
Without it the script says so and exits with status 0. It needs an X
display (run it through bench/peer_compare.sh, which starts Xvfb) and a
release build (cmake --build --preset release --target lumora-bench
lumora-samples).

    /usr/bin/python3 bench/peer_compare.py [--build build/release]
        [--rounds 2] [--repeats 2] [--threads 2] [--volumes bench,skull]
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import time

TABLE_SIZE = 1024
FRAME = 768
MODES = [("accumulate", "lit"), ("accumulate", "unshaded"), ("MIP", "unshaded"), ("average", "unshaded")]


def uptime_load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def lumora_tables():
    """The tables of lumora-bench's fillTables, entry k standing for k / 1023."""
    opacity, colour, gradient = [], [], []
    for k in range(TABLE_SIZE):
        q = k / 1023.0
        opacity.append(0.0 if q < 0.15 else min(1.0, (q - 0.15) * 0.4))
        colour.append((min(1.0, 0.4 + q), min(1.0, 0.2 + q * 0.8), q * q))
        gradient.append(min(1.0, 0.3 + q * 4.0))
    return opacity, colour, gradient


def read_dat(vtk, path):
    """The .dat file as vtkImageData of unsigned 16-bit samples (header: three little-endian 16-bit sizes)."""
    with open(path, "rb") as f:
        width, height, depth = struct.unpack("<3H", f.read(6))
    reader = vtk.vtkImageReader()
    reader.SetFileName(path)
    reader.SetHeaderSize(6)
    reader.SetFileDimensionality(3)
    reader.SetDataScalarTypeToUnsignedShort()
    reader.SetDataByteOrderToLittleEndian()
    reader.SetNumberOfScalarComponents(1)
    reader.SetDataExtent(0, width - 1, 0, height - 1, 0, depth - 1)
    reader.SetDataSpacing(1.0, 1.0, 1.0)
    # Lumora's voxel (x, y, z) covers [x, x + 1); VTK's point sits at x.
    reader.SetDataOrigin(0.5, 0.5, 0.5)
    reader.Update()
    return width, height, depth, reader.GetOutput()


def rotation():
    """camRot of lumora-bench: 35 degrees about y, then 20 about x (row-major 3 x 3)."""
    a, b = math.radians(35.0), math.radians(20.0)
    ry = [[math.cos(a), 0, math.sin(a)], [0, 1, 0], [-math.sin(a), 0, math.cos(a)]]
    rx = [[1, 0, 0], [0, math.cos(b), -math.sin(b)], [0, math.sin(b), math.cos(b)]]
    return [[sum(rx[r][k] * ry[k][c] for k in range(3)) for c in range(3)] for r in range(3)]


def filling_field_of_view(width, height, depth, rot):
    """The field of view (degrees) at which the turned box, 5 units away, fills the frame."""
    longest = float(max(width, height, depth))
    half = (width / longest, height / longest, depth / longest)
    widest = 0.0
    for corner in range(8):
        p = [half[i] if corner & (1 << i) else -half[i] for i in range(3)]
        eye = [sum(rot[r][c] * p[c] for c in range(3)) for r in range(3)]
        widest = max(widest, max(abs(eye[0]), abs(eye[1])) / (5.0 - eye[2]))
    return 2.0 * math.degrees(math.atan(widest))


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class VtkScene:
    def __init__(self, vtk, path, threads):
        self.vtk = vtk
        width, height, depth, image = read_dat(vtk, path)
        self.voxels = width * height * depth
        self.image = image

        opacity, colour, gradient = lumora_tables()
        scalar_opacity = vtk.vtkPiecewiseFunction()
        colours = vtk.vtkColorTransferFunction()
        gradient_opacity = vtk.vtkPiecewiseFunction()
        for k in range(TABLE_SIZE):
            sample = k / 1023.0 * 4095.0
            scalar_opacity.AddPoint(sample, opacity[k])
            colours.AddRGBPoint(sample, *colour[k])
            # Lumora's magnitude is half the central difference of values in
            # [0, 1]; VTK's is the same difference of 12-bit samples per voxel.
            gradient_opacity.AddPoint(k / 1023.0 * 4095.0, gradient[k])
        prop = vtk.vtkVolumeProperty()
        prop.SetScalarOpacity(scalar_opacity)
        prop.SetColor(colours)
        prop.SetGradientOpacity(gradient_opacity)
        prop.SetInterpolationTypeToLinear()
        prop.SetAmbient(0.2)
        prop.SetDiffuse(0.8)
        prop.SetSpecular(0.0)
        self.prop = prop

        mapper = vtk.vtkFixedPointVolumeRayCastMapper()
        mapper.SetInputData(image)
        mapper.SetNumberOfThreads(threads)
        mapper.AutoAdjustSampleDistancesOff()
        mapper.LockSampleDistanceToInputSpacingOff()
        mapper.SetSampleDistance(1.0)
        mapper.SetImageSampleDistance(1.0)
        self.mapper = mapper
        actor = vtk.vtkVolume()
        actor.SetMapper(mapper)
        actor.SetProperty(prop)

        renderer = vtk.vtkRenderer()
        renderer.SetBackground(0, 0, 0)
        window = vtk.vtkRenderWindow()
        window.SetSize(FRAME, FRAME)
        window.AddRenderer(renderer)
        window.SetMultiSamples(0)
        # An empty frame first, so the memory the first volume frame adds is
        # the mapper's own (gradient normals and magnitudes), not the GL set-up.
        window.Render()
        self.rss_before_volume = rss_bytes()
        renderer.AddVolume(actor)

        # Lumora's camera: eye 5 units (half the longest side each) from the
        # box centre along the turned z axis, up along the turned y axis.
        rot = rotation()
        scale = max(width, height, depth) / 2.0
        centre = (width / 2.0, height / 2.0, depth / 2.0)
        back = [rot[2][r] for r in range(3)]  # R^T (0, 0, 1)
        up = [rot[1][r] for r in range(3)]  # R^T (0, 1, 0)
        camera = renderer.GetActiveCamera()
        camera.SetFocalPoint(*centre)
        camera.SetPosition(*[centre[i] + 5.0 * scale * back[i] for i in range(3)])
        camera.SetViewUp(*up)
        camera.SetViewAngle(filling_field_of_view(width, height, depth, rot))
        renderer.ResetCameraClippingRange()
        self.window = window
        self.memory_per_voxel = None

    def set_mode(self, mode, shading):
        m = self.mapper
        if mode == "accumulate":
            m.SetBlendModeToComposite()
        elif mode == "MIP":
            m.SetBlendModeToMaximumIntensity()
        else:
            # The fixed-point mapper has no average mode; the additive one
            # (the sum of the samples along the ray) does the same work.
            m.SetBlendModeToAdditive()
        if shading == "lit":
            self.prop.ShadeOn()
        else:
            self.prop.ShadeOff()

    def render(self, repeats):
        """Best processor and wall time (ms) of repeats renders after one warm-up."""
        self.window.Render()  # gradients and normals are built on the first render
        grown = rss_bytes() - self.rss_before_volume
        self.memory_per_voxel = max(self.memory_per_voxel or 0.0, grown / self.voxels)
        best_cpu, best_wall = float("inf"), float("inf")
        for _ in range(repeats):
            self.mapper.Modified()
            cpu, wall = time.process_time(), time.perf_counter()
            self.window.Render()
            best_cpu = min(best_cpu, (time.process_time() - cpu) * 1e3)
            best_wall = min(best_wall, (time.perf_counter() - wall) * 1e3)
        return best_cpu, best_wall


def run_lumora(bench, path, repeats, threads):
    """lumora-bench's rows {(mode, shading, adaptive): {...}} and its memory line."""
    command = [bench, str(repeats), str(threads), "--volume", path, "--fill", "--fast-only"]
    load = uptime_load()
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    rows, memory = {}, ""
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 22 and fields[0] in ("accumulate", "MIP", "average"):
            rows[(fields[0], fields[1], fields[2])] = {
                "frame": float(fields[4]), "cast": float(fields[7]), "cpu": float(fields[10]),
                "same": fields[15], "nr_frame": float(fields[16]), "nr_cast": float(fields[17]),
                "nr_cpu": float(fields[18]), "rays": int(fields[19]), "nr_rays": int(fields[20]),
                "samples": int(fields[12]), "nr_samples": int(fields[21]), "load": load}
        elif line.startswith("memory per voxel"):
            memory = line
    return rows, memory


def best(previous, new, keys):
    if previous is None:
        return new
    return {k: (min(previous[k], new[k]) if k in keys else new[k]) for k in new}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--volumes", default="bench,skull")
    args = parser.parse_args()

    try:
        import vtk
    except ImportError:
        print("peer_compare: VTK 9 for Python is not installed; skipped. "
              "Install it with: apt-get install python3-vtk9")
        return 0
    if not os.environ.get("DISPLAY"):
        print("peer_compare: no X display; run bench/peer_compare.sh (it starts Xvfb)")
        return 1
    bench = os.path.join(args.build, "bench", "lumora-bench")
    samples = os.path.join(args.build, "tools", "lumora-samples")
    for program in (bench, samples):
        if not os.access(program, os.X_OK):
            print("peer_compare: %s is missing; build it first" % program)
            return 1

    print("VTK %s, %d threads, %d rounds of %d repeats" % (vtk.vtkVersion.GetVTKVersion(), args.threads,
                                                         args.rounds, args.repeats))
    with tempfile.TemporaryDirectory(prefix="lumora-peer-") as folder:
        paths = {}
        for name in args.volumes.split(","):
            if name == "bench":
                paths[name] = os.path.join(folder, "bench.dat")
                subprocess.run([bench, "--write-volume", paths[name]], check=True)
            elif name == "skull":
                subprocess.run([samples, "--only", "skewed head", folder], check=True, capture_output=True)
                paths[name] = os.path.join(folder, "skewed_head.dat")
            else:
                print("peer_compare: unknown volume %s (bench, skull)" % name)
                return 1

        for index, (name, path) in enumerate(paths.items()):
            scene = VtkScene(vtk, path, args.threads)
            lumora, peer, memory = {}, {}, ""
            for _ in range(args.rounds):
                rows, memory = run_lumora(bench, path, args.repeats, args.threads)
                for key, row in rows.items():
                    lumora[key] = best(lumora.get(key), row, ("frame", "cast", "cpu", "nr_frame", "nr_cast", "nr_cpu"))
                for mode, shading in MODES:
                    load = uptime_load()
                    scene.set_mode(mode, shading)
                    cpu, wall = scene.render(args.repeats)
                    peer[(mode, shading)] = best(peer.get((mode, shading)),
                                                 {"cpu": cpu, "wall": wall, "load": load}, ("cpu", "wall"))
            print()
            print("%s volume (%s): %s" % (name, os.path.basename(path), memory))
            # Only the first scene of the process measures: later ones reuse
            # the memory the earlier ones freed, which the resident size
            # still counts.
            if index == 0:
                print("VTK fixed-point mapper: about %.1f bytes per voxel more resident after its first renders"
                      % (scene.memory_per_voxel or 0.0))
            else:
                print("VTK fixed-point mapper: memory not measured (run this volume first: --volumes %s)" % name)
            print("| mode | adaptive | Lumora cast CPU (nr / refine) | VTK CPU | CPU ratio | Lumora cast wall "
                  "| Lumora frame wall (nr / refine) | VTK wall | frame ratio | load L / V | same |")
            print("|---|---|---|---|---|---|---|---|---|---|---|")
            for mode, shading in MODES:
                v = peer[(mode, shading)]
                for adaptive in ("on", "off"):
                    r = lumora.get((mode, shading, adaptive))
                    if r is None:
                        continue
                    label = mode + (" " + shading if mode == "accumulate" else "")
                    print("| %s | %s | %.1f / %.1f | %.1f | %.2f | %.1f | %.1f / %.1f | %.1f | %.2f | %s / %s | %s |" % (
                        label, adaptive, r["nr_cpu"], r["cpu"], v["cpu"], r["nr_cpu"] / v["cpu"], r["nr_cast"],
                        r["nr_frame"], r["frame"], v["wall"], r["nr_frame"] / v["wall"], r["load"], v["load"],
                        r["same"]))
            print()
            print("Progressive refinement on / off, same final bytes (Lumora, %s volume):" % name)
            print("| mode | adaptive | cast CPU on / off | rays cast on / off | samples on / off | frame wall on / off |")
            print("|---|---|---|---|---|---|")
            for mode, shading in MODES:
                for adaptive in ("on", "off"):
                    r = lumora.get((mode, shading, adaptive))
                    if r is None:
                        continue
                    label = mode + (" " + shading if mode == "accumulate" else "")
                    print("| %s | %s | %.2f | %.3f | %.3f | %.2f |" % (
                        label, adaptive, r["cpu"] / r["nr_cpu"], r["rays"] / max(1, r["nr_rays"]),
                        r["samples"] / max(1, r["nr_samples"]), r["frame"] / r["nr_frame"]))
            sys.stdout.flush()
    print()
    print("(ms; CPU = user + system time of all threads during the cast; ratios are Lumora / VTK with "
          "refinement off; best of the rounds; load = 1-minute load average when the run started)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
