// A small WebDriver client over plain HTTP, enough to drive Nodi's windows
// through WebKitWebDriver: sessions, window handles, scripts, elements,
// clicks and keys.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

export async function portaLivre() {
  return new Promise((resolver, rejeitar) => {
    const s = net.createServer();
    s.unref();
    s.on('error', rejeitar);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
  });
}

export const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `condicao` (sync or async) until it gives a truthy value; throws
// `descricao` when `limiteMs` passes first.
export async function aguardar(condicao, { limiteMs = 10000, intervaloMs = 50, descricao = 'condition' } = {}) {
  const fim = Date.now() + limiteMs;
  let ultimo;
  for (;;) {
    try {
      const v = await condicao();
      if (v) return v;
      ultimo = v;
    } catch (e) {
      ultimo = e;
    }
    if (Date.now() > fim) throw new Error(`timed out waiting for ${descricao} (last: ${String(ultimo?.message ?? ultimo)})`);
    await esperar(intervaloMs);
  }
}

export class ErroWebDriver extends Error {
  constructor(status, valor) {
    super(`WebDriver ${status}: ${valor?.error ?? ''} ${valor?.message ?? JSON.stringify(valor)}`);
    this.codigo = valor?.error;
  }
}

// The element reference key of the W3C protocol.
export const ELEMENTO = 'element-6066-11e4-a52e-4f735466cecf';

export class Driver {
  // Starts WebKitWebDriver on a free port; `env` is the environment the
  // driver and the program it launches run with; its output goes to `log`.
  static async iniciar({ env = process.env, log } = {}) {
    const porta = await portaLivre();
    const saida = log ? fs.openSync(log, 'a') : 'ignore';
    const proc = spawn('WebKitWebDriver', [`--port=${porta}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', saida, saida],
    });
    if (typeof saida === 'number') fs.closeSync(saida);
    const d = new Driver(`http://127.0.0.1:${porta}`, proc);
    await aguardar(() => d.pedir('GET', '/status').then((v) => v.ready !== false), {
      limiteMs: 15000,
      descricao: 'WebKitWebDriver to listen',
    });
    return d;
  }

  constructor(base, proc) {
    this.base = base;
    this.proc = proc;
    this.saiu = new Promise((r) => proc?.on('exit', r));
  }

  async pedir(metodo, caminho, corpo, limiteMs = 120000) {
    const r = await fetch(this.base + caminho, {
      signal: AbortSignal.timeout(limiteMs),
      method: metodo,
      headers: corpo === undefined ? {} : { 'content-type': 'application/json' },
      body: corpo === undefined ? undefined : JSON.stringify(corpo),
    });
    const texto = await r.text();
    let json;
    try {
      json = JSON.parse(texto);
    } catch {
      throw new ErroWebDriver(r.status, { message: texto });
    }
    if (!r.ok) throw new ErroWebDriver(r.status, json.value);
    return json.value;
  }

  // A session that launches `binario` with `args`.
  async sessao(binario, args = []) {
    const v = await this.pedir('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: binario, args } } },
    });
    return new Sessao(this, v.sessionId, v.capabilities);
  }

  async parar() {
    if (!this.proc || this.proc.exitCode !== null) return;
    this.proc.kill('SIGTERM');
    const limite = esperar(5000).then(() => 'tempo');
    if ((await Promise.race([this.saiu, limite])) === 'tempo') this.proc.kill('SIGKILL');
  }
}

export class Sessao {
  constructor(driver, id, capacidades) {
    this.driver = driver;
    this.id = id;
    this.capacidades = capacidades;
  }

  pedir(metodo, caminho, corpo) {
    return this.driver.pedir(metodo, `/session/${this.id}${caminho}`, corpo);
  }

  janelas() {
    return this.pedir('GET', '/window/handles');
  }
  janelaAtual() {
    return this.pedir('GET', '/window');
  }
  trocarPara(handle) {
    return this.pedir('POST', '/window', { handle });
  }
  // The script is a function body; `arguments` holds `args`.
  executar(script, args = []) {
    return this.pedir('POST', '/execute/sync', { script, args });
  }
  // The last argument is the callback that ends the script.
  executarAssinc(script, args = []) {
    return this.pedir('POST', '/execute/async', { script, args });
  }
  async elemento(css) {
    const v = await this.pedir('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENTO];
  }
  async elementos(css) {
    const v = await this.pedir('POST', '/elements', { using: 'css selector', value: css });
    return v.map((e) => e[ELEMENTO]);
  }
  clicar(elemento) {
    return this.pedir('POST', `/element/${elemento}/click`, {});
  }
  texto(elemento) {
    return this.pedir('GET', `/element/${elemento}/text`);
  }
  atributo(elemento, nome) {
    return this.pedir('GET', `/element/${elemento}/attribute/${encodeURIComponent(nome)}`);
  }
  digitar(elemento, texto) {
    return this.pedir('POST', `/element/${elemento}/value`, { text: texto });
  }
  // Key actions in the current window: `teclas` as WebDriver key values
  // ('\uE009' is Control, '\uE008' Shift, '\uE00A' Alt): pressed in order,
  // released in reverse.
  async teclas(...teclas) {
    const acoes = [
      ...teclas.map((value) => ({ type: 'keyDown', value })),
      ...[...teclas].reverse().map((value) => ({ type: 'keyUp', value })),
    ];
    await this.pedir('POST', '/actions', { actions: [{ type: 'key', id: 'teclado', actions: acoes }] });
    await this.pedir('DELETE', '/actions');
  }
  // Types `texto` into whatever has the focus, one key press per character.
  async escrever(texto) {
    const acoes = [...texto].flatMap((value) => [
      { type: 'keyDown', value },
      { type: 'keyUp', value },
    ]);
    await this.pedir('POST', '/actions', { actions: [{ type: 'key', id: 'teclado', actions: acoes }] });
    await this.pedir('DELETE', '/actions');
  }
  captura() {
    return this.pedir('GET', '/screenshot');
  }
  async encerrar() {
    try {
      await this.pedir('DELETE', '');
    } catch {
      // The program may have gone already.
    }
  }
}

export const TECLA = { controle: '\uE009', shift: '\uE008', alt: '\uE00A', enter: '\uE007', esc: '\uE00C' };
