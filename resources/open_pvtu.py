# Opens the visualisation output of the last solver run in ParaView.
#
# ParaView runs this script with its own Python ("paraview --script=open_pvtu.py"); the
# working folder is the run's output folder. The solver writes one index file per step,
# vis_out/job_vis_psf.NNNN.pvtu (NNNN the step, 0000 the initial state), naming its
# pieces vis_out/job_vis_psf.NNNN/job_vis_psf.NNNN.<rank>.vtu. The steps are opened as
# one time series, shown at the newest step, warped by DISPLACEMENT and coloured by it,
# so that the deformed result is what the user sees first.
#
# Also runs under pvpython: "pvpython open_pvtu.py [output folder]".
import glob
import os
import re
import sys

from paraview import simple

STEP_FILE = re.compile(r"job_vis_psf\.(\d+)\.pvtu$")


def step_files(vis_out):
    """The step index files in the order of their step numbers."""
    steps = []
    for path in glob.glob(os.path.join(vis_out, "*.pvtu")):
        match = STEP_FILE.search(os.path.basename(path))
        if match:
            steps.append((int(match.group(1)), path))
    steps.sort()
    if steps:
        return [path for _, path in steps]
    # Output of another layout: whatever grids there are, in name order.
    return sorted(glob.glob(os.path.join(vis_out, "**", "*.vtu"), recursive=True))


def point_arrays(source):
    return [source.PointData.GetArray(i).GetName()
            for i in range(source.PointData.GetNumberOfArrays())]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    vis_out = os.path.join(folder, "vis_out")
    files = step_files(vis_out)
    if not files:
        print("open_pvtu: no visualisation output in " + vis_out)
        return
    reader = simple.OpenDataFile(files)
    simple.RenameSource("vis_out", reader)
    scene = simple.GetAnimationScene()
    scene.UpdateAnimationUsingDataTimeSteps()
    scene.AnimationTime = reader.TimestepValues[-1] if reader.TimestepValues else 0.0
    reader.UpdatePipeline(scene.AnimationTime)

    view = simple.GetActiveViewOrCreate("RenderView")
    arrays = point_arrays(reader)
    shown = reader
    if "DISPLACEMENT" in arrays:
        shown = simple.WarpByVector(Input=reader)
        shown.Vectors = ["POINTS", "DISPLACEMENT"]
        shown.ScaleFactor = 1.0
        simple.RenameSource("deformed", shown)
    display = simple.Show(shown, view)
    if "DISPLACEMENT" in arrays:
        simple.ColorBy(display, ("POINTS", "DISPLACEMENT", "Magnitude"))
        display.RescaleTransferFunctionToDataRange(True, False)
        display.SetScalarBarVisibility(view, True)
    view.ResetCamera()
    simple.Render(view)
    largest = 0.0
    if "DISPLACEMENT" in arrays:
        largest = reader.PointData["DISPLACEMENT"].GetRange(-1)[1]
    print("open_pvtu: %d steps from %s, shown at the newest (%s); point arrays: %s; "
          "largest displacement %g" % (len(files), vis_out, os.path.basename(files[-1]),
                                       ", ".join(arrays), largest))


main()
