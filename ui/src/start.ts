// The page's first module. It draws the login tiles as soon as the two answers they need are
// in, lets that frame be painted, and only then loads the application, whose modules take far
// longer to fetch and run than the tiles take to draw.
import { errorMessage, logError, logStartupStep } from "./commands/logger";
import { loginTilesShown, showFirstScreen, takeFirstScreen } from "./shell/firstScreen";

logStartupStep("page script running");

// An application that cannot be loaded must not leave tiles up that look as if they worked.
const loadApplication = () =>
  import("./main").catch((err: unknown) => {
    takeFirstScreen(document);
    logError(`Aplikaci se nepodařilo načíst: ${errorMessage(err)}`);
  });

void showFirstScreen(document).then((drawn) => {
  if (!drawn) {
    void loadApplication();
    return;
  }
  // The frame that paints the tiles starts with this callback; the application is loaded in a
  // task after it, so its work cannot hold the frame back.
  requestAnimationFrame(() => {
    loginTilesShown();
    setTimeout(() => void loadApplication(), 0);
  });
});
