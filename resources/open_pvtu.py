# Opens the visualisation output of the last solver run in ParaView.
# ParaView runs this script with its own Python (paraview --script=open_pvtu.py);
# the working folder is the run's output folder, whose "vis_out" holds the files.
import glob
import os

from paraview.simple import GetActiveViewOrCreate, OpenDataFile, Render, ResetCamera, Show

folder = os.path.join(os.getcwd(), "vis_out")
files = sorted(glob.glob(os.path.join(folder, "**", "*.pvtu"), recursive=True))
if not files:
    files = sorted(glob.glob(os.path.join(folder, "**", "*.vtu"), recursive=True))
if files:
    reader = OpenDataFile(files)
    view = GetActiveViewOrCreate("RenderView")
    Show(reader, view)
    ResetCamera()
    Render()
