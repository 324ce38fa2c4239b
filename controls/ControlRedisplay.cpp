/*
 * Keeps two GLUT window ids as file statics, 0 until set; a redisplay posted while the control
 * window's id is 0 does nothing.
 */
#include "controls/ControlRedisplay.h"

#include <GL/freeglut.h>

static int controlWindowGlutId = 0;
static int mainGraphicsWindowGlutId = 0;

void postControlWindowRedisplay()
{
    if (controlWindowGlutId)
        glutPostWindowRedisplay(controlWindowGlutId);
}

int mainGraphicsWindow()
{
    return mainGraphicsWindowGlutId;
}

void setControlWindowGlutId(int glutWindowId)
{
    controlWindowGlutId = glutWindowId;
}

void setMainGraphicsWindowGlutId(int glutWindowId)
{
    mainGraphicsWindowGlutId = glutWindowId;
}
