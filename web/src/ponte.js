// The page's side of the bridge to the native shell: commands (invoke),
// events (listen, emit) and channels from the back end.
//
// Wire: a command is posted as {c: name, j: JSON text} or {c: name, b: base64}
// to the "nodi" message handler; the reply is one string, "J" + JSON,
// "B" + base64 bytes or "E" + the error text as a JSON string. Events and
// channel messages arrive through window.__NODI__.evento / .canal, which the
// shell injects at document start.

export function deBase64(texto) {
  const binario = atob(texto);
  const bytes = new Uint8Array(binario.length);
  for (let i = 0; i < binario.length; i++) bytes[i] = binario.charCodeAt(i);
  return bytes;
}

export function paraBase64(bytes) {
  let binario = '';
  // In slices: String.fromCharCode takes its arguments on the stack.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binario += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binario);
}

// Reads a reply envelope: the value, or throws the error text (a string).
export function abrirEnvelope(envelope) {
  if (typeof envelope !== 'string' || envelope.length === 0) {
    throw 'malformed bridge reply';
  }
  const resto = envelope.slice(1);
  switch (envelope[0]) {
    case 'J':
      return JSON.parse(resto);
    case 'B':
      return deBase64(resto);
    case 'E': {
      let texto;
      try {
        texto = JSON.parse(resto);
      } catch {
        texto = resto;
      }
      throw typeof texto === 'string' ? texto : JSON.stringify(texto);
    }
    default:
      throw 'malformed bridge reply';
  }
}

// The message that carries a command's arguments.
export function mensagemComando(cmd, args) {
  if (args instanceof ArrayBuffer) args = new Uint8Array(args);
  if (ArrayBuffer.isView(args)) {
    const v = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return { c: cmd, b: paraBase64(v) };
  }
  return { c: cmd, j: JSON.stringify(args ?? {}) };
}

function manipulador() {
  return globalThis.window?.webkit?.messageHandlers?.nodi;
}

export function noShell() {
  return manipulador() !== undefined && globalThis.window?.__NODI__ !== undefined;
}

// The window's label: from the shell, else from ?janela=, else "main".
export function rotulo() {
  const interno = globalThis.window?.__NODI__;
  if (interno?.rotulo) return interno.rotulo;
  const q = new URLSearchParams(globalThis.location?.search ?? '').get('janela');
  return q || 'main';
}

async function postar(mensagem) {
  const m = manipulador();
  if (!m) throw 'not running inside the Nodi shell';
  let resposta;
  try {
    resposta = await m.postMessage(mensagem);
  } catch (e) {
    throw String(e?.message ?? e);
  }
  return abrirEnvelope(resposta);
}

// Resolves with the parsed JSON answer, or a Uint8Array for byte answers;
// rejects with the error text.
export function invoke(cmd, args = {}) {
  return postar(mensagemComando(cmd, args));
}

const ouvintes = new Map(); // event name -> Set of handlers
const canais = new Map(); // channel id -> Channel
let proximoCanal = 1;

// handler(payload, eventName); returns the function that stops listening.
export function listen(evento, handler) {
  let conjunto = ouvintes.get(evento);
  if (!conjunto) ouvintes.set(evento, (conjunto = new Set()));
  const entrada = (p, n) => handler(p, n);
  conjunto.add(entrada);
  return () => {
    conjunto.delete(entrada);
    if (conjunto.size === 0 && ouvintes.get(evento) === conjunto) ouvintes.delete(evento);
  };
}

// To every window, or only to the window labelled `para`.
export function emit(evento, payload, para) {
  const m = { e: evento, p: JSON.stringify(payload ?? null) };
  if (para) m.para = para;
  return postar(m);
}

// A stream from the back end. Passed in a command's arguments, it travels as
// {"__canal": id}; each message is a parsed JSON value or a Uint8Array.
export class Channel {
  constructor(onmessage = null) {
    this.id = proximoCanal++;
    this.onmessage = onmessage;
    canais.set(this.id, this);
  }
  close() {
    canais.delete(this.id);
  }
  toJSON() {
    return { __canal: this.id };
  }
}

function avisar(erro) {
  console.error('nodi bridge:', erro);
}

export function entregarEvento(nome, payload) {
  const conjunto = ouvintes.get(nome);
  if (!conjunto) return;
  for (const h of [...conjunto]) {
    try {
      h(payload, nome);
    } catch (e) {
      avisar(e);
    }
  }
}

export function entregarCanal(id, envelope) {
  const canal = canais.get(id);
  if (!canal || !canal.onmessage) return;
  let valor;
  try {
    valor = abrirEnvelope(envelope);
  } catch (e) {
    avisar(e);
    return;
  }
  try {
    canal.onmessage(valor);
  } catch (e) {
    avisar(e);
  }
}

// Takes over delivery from the injected internals and drains what arrived
// before this script ran.
export function instalar(interno = globalThis.window?.__NODI__) {
  if (!interno || interno.instalado) return;
  interno.instalado = true;
  const fila = interno.fila ?? [];
  interno.evento = entregarEvento;
  interno.canal = entregarCanal;
  interno.fila = [];
  for (const [tipo, a, b] of fila) {
    if (tipo === 'e') entregarEvento(a, b);
    else entregarCanal(a, b);
  }
}

instalar();
