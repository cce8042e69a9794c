// Fixture homes for the program: a fake Steam installation from the shared generator, an archive
// folder, the settings file, commands run beforehand, and the program installed for the user.

import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { BUILD_DIR, REPO_ROOT } from './launcher.mjs';

const STEAMFIX = join(REPO_ROOT, 'tests', 'fixtures', 'steamfix.py');

/** Lays out `spec` (see steamfix.py) in the home; answers the generator's description. */
export function makeSteam(home, spec) {
  const specFile = join(home.path, 'steam-spec.json');
  writeFileSync(specFile, JSON.stringify(spec));
  const out = execFileSync('python3', [STEAMFIX, 'make', home.path, specFile], { encoding: 'utf8' });
  return JSON.parse(out);
}

/** An empty archive folder in the home. */
export function makeArchiveFolder(home, name = 'Ivra archive') {
  const path = join(home.path, name);
  mkdirSync(path, { recursive: true });
  return path;
}

/** Writes the program's settings file (as a user would have it after choosing). */
export function writeSettings(home, values) {
  const dir = join(home.XDG_CONFIG_HOME, 'app.ivra.desktop');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'settings.json'), JSON.stringify(values, null, 2));
}

/** Every file below `folder` with its size, sorted: enough to tell a restored folder apart. */
export function listing(folder) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      const st = statSync(path);
      if (st.isDirectory()) walk(path);
      else out.push(`${relative(folder, path)} ${st.size}`);
    }
  };
  walk(folder);
  return out;
}

/** Measures the drive of `root` through the command-line client, as a user's earlier measurement. */
export function measureDrive(home, root) {
  invokeCommand(home, 'measure_drive', { root });
}

/** Runs one command through the command-line client in the home; answers its JSON value. */
export function invokeCommand(home, command, args) {
  const out = execFileSync(join(BUILD_DIR, 'src', 'tools', 'ivra-invoke'), [command, ...(args === undefined ? [] : [JSON.stringify(args)])], {
    env: home.env,
    encoding: 'utf8',
  });
  // The answer's line, wherever the events the command sent fall around it.
  const last = out.trim().split('\n').filter((line) => !line.startsWith('event ')).pop();
  if (!last.startsWith('ok ')) throw new Error(`${command} failed: ${out}`);
  return JSON.parse(last.slice(3));
}

/** Installs the build for the home's user, as scripts/install does; answers where things went. */
export function installForUser(home) {
  execFileSync(join(BUILD_DIR, 'packaging', 'install-user'), [], { env: home.env, encoding: 'utf8' });
  const id = 'app.ivra.desktop';
  const programDir = join(home.path, '.local', 'lib', 'ivra');
  return {
    programDir,
    program: join(programDir, 'ivra'),
    uninstaller: join(programDir, 'uninstall'),
    launcher: join(home.path, '.local', 'bin', 'ivra'),
    entry: join(home.XDG_DATA_HOME, 'applications', `${id}.desktop`),
    icon: join(home.XDG_DATA_HOME, 'icons', 'hicolor', 'scalable', 'apps', `${id}.svg`),
    autostart: join(home.XDG_CONFIG_HOME, 'autostart', `${id}.desktop`),
  };
}

/** The keys of a desktop entry's main group, values as written. */
export function desktopEntry(file) {
  const keys = {};
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0 && !line.startsWith('#') && !line.startsWith('[')) keys[line.slice(0, at)] = line.slice(at + 1);
  }
  return keys;
}
